// SPDX-License-Identifier: GPL-3.0-or-later
#include "invite.h"

#include <qrencode.h>

#include <memory>

namespace Invite {

namespace {

// Modules of light around the code, as the standard asks for, so that a reader finds its edges.
constexpr int QuietZone = 4;

// Where x and y may lie beyond the code: the quiet zone is light.
bool IsDarkAround(const Code& code, int x, int y)
{
    return x >= 0 && y >= 0 && x < code.width && y < code.width && code.isDark(x, y);
}

} // namespace

bool Code::isDark(int x, int y) const
{
    return dark[size_t(y) * size_t(width) + size_t(x)];
}

Code Encode(const QByteArray& address)
{
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> encoded(
        QRcode_encodeString8bit(address.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    Code code;
    if (!encoded)
        return code;
    code.width = encoded->width;
    code.dark.resize(size_t(code.width) * size_t(code.width));
    for (size_t i = 0; i < code.dark.size(); ++i)
        code.dark[i] = (encoded->data[i] & 1) != 0;
    return code;
}

QByteArray Svg(const QByteArray& address)
{
    const Code code = Encode(address);
    const QByteArray size = QByteArray::number(code.width + 2 * QuietZone);
    QByteArray path;
    // Each run of dark modules in a row is one rectangle.
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width;) {
            if (!code.isDark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < code.width && code.isDark(x, y))
                ++x;
            path += 'M' + QByteArray::number(start + QuietZone) + ' ' +
                    QByteArray::number(y + QuietZone) + 'h' + QByteArray::number(x - start) +
                    "v1h-" + QByteArray::number(x - start) + 'z';
        }
    }
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + size + ' ' + size +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + size + "\" height=\"" + size +
           "\" fill=\"#fff\"/><path fill=\"#000\" d=\"" + path + "\"/></svg>\n";
}

QString Terminal(const QByteArray& address)
{
    const Code code = Encode(address);
    if (code.width == 0)
        return {};
    // Black on bright white: the upper half of a cell is the foreground, the lower the ground.
    const QString blackOnWhite = QStringLiteral("\x1b[30;107m");
    const QString plain = QStringLiteral("\x1b[0m");
    QString text;
    for (int y = -QuietZone; y < code.width + QuietZone; y += 2) {
        text += blackOnWhite;
        for (int x = -QuietZone; x < code.width + QuietZone; ++x) {
            const bool upper = IsDarkAround(code, x, y);
            const bool lower = IsDarkAround(code, x, y + 1);
            text += upper ? (lower ? u'\u2588' : u'\u2580') : (lower ? u'\u2584' : u' ');
        }
        text += plain + u'\n';
    }
    return text;
}

} // namespace Invite
