// SPDX-License-Identifier: GPL-3.0-or-later
#include "results.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Other clients are written from docs/protocol.md, so its table must say what the code says.
TEST(Results, DocumentedTableMatchesTheCode)
{
    // The path is a string literal supplied as a macro by the build.
    QFile doc(QStringLiteral(VELMAR_PROTOCOL_DOC));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(doc.readAll());
    int documented = 0;
    // Tries each code from 0x80560001 to 0x805600FF, so a newly described code in this range needs
    // a row in the document.
    for (quint32 low = 1; low < 0x100; ++low) {
        const auto result = Session::Result(qint32(0x80560000u | low));
        const QString description = Session::Description(result);
        // The text for -1 stands for an unknown code.
        if (description == Session::Description(Session::Result(-1)))
            continue; // no such code
        ++documented;
        // Decimal is signed and hex has eight digits: -2141847549 goes with 0x80560003.
        const QString row = QStringLiteral("| %1 | 0x%2 | %3 |")
                                .arg(qint32(result))
                                .arg(quint32(result), 8, 16, QChar(u'0'))
                                .arg(description);
        EXPECT_TRUE(text.contains(row, Qt::CaseInsensitive)) << row.toStdString();
    }
    // Without a minimum, the test would pass if the loop skipped every code.
    EXPECT_GE(documented, 8);
}

TEST(Results, ErrorTextIsNumberThenDescription)
{
    EXPECT_EQ(Session::ErrorText(Session::Result::ConnectionRefused),
              QStringLiteral("Error #-2141847549: The host refused the connection: no server is "
                             "running there."));
}

} // namespace
