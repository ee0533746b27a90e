// SPDX-License-Identifier: GPL-3.0-or-later
// The invite's code, as the terminal shows it, read back by a reader of QR codes (zbarimg).
#include "invite.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The terminal's half blocks as a picture, eight pixels a module, for a reader to look at.
QByteArray Picture(const QString& terminal)
{
    QStringList lines = terminal.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
    constexpr int Scale = 8;
    const int width = int(lines.front().size());
    const int height = 2 * int(lines.size());
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        QByteArray row;
        for (int x = 0; x < width; ++x) {
            const QChar block = lines[y / 2][x];
            const bool dark = block == u'\u2588' || block == (y % 2 == 0 ? u'\u2580' : u'\u2584');
            row += QByteArray(Scale, dark ? '\0' : '\xff');
        }
        for (int i = 0; i < Scale; ++i)
            pixels += row;
    }
    return "P5\n" + QByteArray::number(width * Scale) + ' ' + QByteArray::number(height * Scale) +
           "\n255\n" + pixels;
}

QString Read(const QByteArray& picture)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("code.pgm")));
    if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size())
        return {};
    file.close();
    QProcess zbarimg;
    zbarimg.start(QStringLiteral("zbarimg"),
                  {QStringLiteral("--quiet"), QStringLiteral("--raw"), file.fileName()});
    if (!zbarimg.waitForFinished())
        return {};
    return QString::fromUtf8(zbarimg.readAllStandardOutput()).trimmed();
}

TEST(Invite, TheTerminalsCodeReadsAsTheAddress)
{
    for (const char* address : {"http://192.168.1.20:4080/", "http://[2001:db8::7]:4080/"})
        EXPECT_EQ(Read(Picture(Invite::Terminal(address))), QLatin1String(address));
}

} // namespace
