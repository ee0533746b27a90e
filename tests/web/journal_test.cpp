// SPDX-License-Identifier: GPL-3.0-or-later
// The journal names players so that no name can steer the terminal that shows it.
#include "journal.h"
#include "named_case.h"
#include "seat_fixture.h"

#include <gtest/gtest.h>

namespace {

struct PrintCase : Cases::Named
{
    // Decoded as UTF-8 up to the first NUL, so a name holding U+0000 cannot be a row here.
    const char* given;
    const char* printed;
};

class Print : public ::testing::TestWithParam<PrintCase>
{};

TEST_P(Print, NamesForTheJournal)
{
    EXPECT_EQ(Printable(QString::fromUtf8(GetParam().given)).toStdString(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Print,
    ::testing::Values(PrintCase{{"Plain"}, "Zoë 🎲", R"("Zoë 🎲")"},
                      PrintCase{{"Empty"}, "", R"("")"},
                      PrintCase{{"QuoteAndBackslash"}, R"(a"b\c)", R"("a\"b\\c")"},
                      PrintCase{{"Escape"}, "\x1b]0;owned\x07", R"("\u{1b}]0;owned\u{7}")"},
                      PrintCase{{"Lines"}, "a\r\nb\u2028c", R"("a\u{d}\u{a}b\u{2028}c")"},
                      PrintCase{{"TurnedAround"}, "\u202egnp.exe", R"("\u{202e}gnp.exe")"},
                      PrintCase{{"C1Control"}, "a\u009bb", R"("a\u{9b}b")"}),
    Cases::ByName);

TEST(Printable, HalfASurrogatePairIsEscaped)
{
    // Built from UTF-16 units, since decoding UTF-8 would turn a lone surrogate into U+FFFD before
    // Printable saw it.
    const QString name = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
    EXPECT_EQ(Printable(name).toStdString(), R"("a\u{d83d}b")");
}

TEST_F(SeatTest, NamesInTheJournalCannotSteerTheTerminal)
{
    // Through a real join: unescaped, ESC [2J would clear the screen and the line feed would split
    // the entry.
    Enter(QString::fromUtf8("\x1b[2J\"Eve\"\u202e\n"));
    EXPECT_TRUE(Noted(R"("\u{1b}[2J\"Eve\"\u{202e}\u{a}" joined)")) << journal.str();
}

} // namespace
