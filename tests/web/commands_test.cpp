// SPDX-License-Identifier: GPL-3.0-or-later
#include "chatlog.h"
#include "commands.h"
#include "journal.h"
#include "named_case.h"
#include "seat.h"
#include "server_messages.h"
#include "token.h"

#include <gtest/gtest.h>

namespace {

struct RefusedCase : Cases::Named
{
    const char* json;
};

class Refused : public ::testing::TestWithParam<RefusedCase>
{};

TEST_P(Refused, IsNoCommandAtAll)
{
    EXPECT_FALSE(Commands::Decode(GetParam().json));
}

INSTANTIATE_TEST_SUITE_P(MessageList, Refused,
                         ::testing::Values(RefusedCase{{"NotJson"}, "{move:4"},
                                           RefusedCase{{"Array"}, "[4]"},
                                           RefusedCase{{"TwoKeys"}, R"({"move":4,"chat":"x"})"},
                                           RefusedCase{{"Empty"}, "{}"},
                                           RefusedCase{{"UnknownKey"}, R"({"jump":1})"},
                                           RefusedCase{{"CellTooHigh"}, R"({"move":9})"},
                                           RefusedCase{{"CellNegative"}, R"({"move":-1})"},
                                           RefusedCase{{"CellFraction"}, R"({"move":4.5})"},
                                           RefusedCase{{"CellAsText"}, R"({"move":"4"})"},
                                           RefusedCase{{"ChatNotText"}, R"({"chat":7})"},
                                           RefusedCase{{"NameNotText"}, R"({"name":null})"},
                                           RefusedCase{{"TokenNotText"}, R"({"resume":12})"}),
                         Cases::ByName);

TEST(Commands, DecodesEachKind)
{
    const auto join = Commands::Decode(R"({"name":"Zoë <b>"})");
    ASSERT_TRUE(join && std::holds_alternative<Commands::Join>(*join));
    EXPECT_EQ(std::get<Commands::Join>(*join).name, QStringLiteral("Zoë <b>"));
    const auto move = Commands::Decode(R"({"move":8})");
    ASSERT_TRUE(move && std::holds_alternative<Commands::Move>(*move));
    EXPECT_EQ(std::get<Commands::Move>(*move).cell, 8);
    const auto chat = Commands::Decode(R"({"chat":""})");
    ASSERT_TRUE(chat && std::holds_alternative<Commands::Chat>(*chat));
    const auto resume = Commands::Decode(R"({"resume":"00ff"})");
    ASSERT_TRUE(resume && std::holds_alternative<Commands::Resume>(*resume));
    EXPECT_EQ(std::get<Commands::Resume>(*resume).token, QStringLiteral("00ff"));
}

TEST(Commands, EncodeWhatThePageReads)
{
    Messages::Board board;
    board.fill(Messages::EmptyCell);
    board[4] = 1;
    EXPECT_EQ(Commands::BoardState(board, true),
              R"({"board":[null,null,null,null,1,null,null,null,null],"yourTurn":true})");
    EXPECT_EQ(
        Commands::Players({{QStringLiteral("Ann"), 7, 0}, {QStringLiteral("Bob"), 9, 1}}, 9),
        R"({"players":[{"name":"Ann","symbol":0,"you":false},{"name":"Bob","symbol":1,"you":true}]})");
    EXPECT_EQ(Commands::ChatLine(QStringLiteral("Ann:>\"hi\""), {}), R"({"chat":"Ann:>\"hi\""})");
    EXPECT_EQ(Commands::ChatLine(QStringLiteral("long"), {true, false}),
              R"({"chat":null,"clear":true})");
    EXPECT_EQ(Commands::Connected({}, QStringLiteral("ab"), 140),
              R"({"connected":"**Connected to Tic-Tac-Toe server**","hold":140,"token":"ab"})");
    EXPECT_EQ(Commands::GameOver(QStringLiteral("Ann won the game!"), {}, Cells("000.11..."),
                                 Rules::Line{0, 1, 2}),
              R"({"finished":[0,0,0,null,1,1,null,null,null],"gameover":"Ann won the game!",)"
              R"("line":[0,1,2]})");
    EXPECT_EQ(Commands::GameOver(QStringLiteral("The game ended in a tie"), {}, std::nullopt,
                                 std::nullopt),
              R"({"finished":null,"gameover":"The game ended in a tie","line":null})");
    EXPECT_EQ(Commands::Resumed({{{QStringLiteral("Ann"), 7, 0}},
                                 7,
                                 Cells("0........"),
                                 false,
                                 {QStringLiteral("**Connected to Tic-Tac-Toe server**")}}),
              R"({"resumed":{"board":[0,null,null,null,null,null,null,null,null],)"
              R"("chat":["**Connected to Tic-Tac-Toe server**"],)"
              R"("players":[{"name":"Ann","symbol":0,"you":true}],"yourTurn":false}})");
    EXPECT_EQ(Commands::Refused(true), R"({"refused":"full"})");
    EXPECT_EQ(Commands::Refused(false), R"({"refused":"noServer"})");
}

// The desktop client's rule, at its edges: a log of exactly 30 000 characters stays.
struct LogCase : Cases::Named
{
    qsizetype before; // characters of one line in the log already
    qsizetype line;   // characters of the line added
    bool cleared;
    bool shown;
};

class Log : public ::testing::TestWithParam<LogCase>
{};

TEST_P(Log, StartsAgainPastItsLimit)
{
    ChatLog log;
    log.add(QString(GetParam().before, u'a'));
    const ChatLog::Added added = log.add(QString(GetParam().line, u'b'));
    EXPECT_EQ(added.cleared, GetParam().cleared);
    EXPECT_EQ(added.shown, GetParam().shown);
    const qsizetype kept = (added.cleared ? 0 : 1) + (added.shown ? 1 : 0);
    EXPECT_EQ(log.lines().size(), kept);
}

INSTANTIATE_TEST_SUITE_P(Lines, Log,
                         ::testing::Values(LogCase{{"Fits"}, 100, 8, false, true},
                                           LogCase{{"FillsItExactly"}, 29'988, 8, false, true},
                                           LogCase{{"OneOver"}, 29'988, 9, true, true},
                                           LogCase{{"AsLongAsItHolds"}, 0, 29'998, true, true},
                                           LogCase{{"LongerThanItHolds"}, 0, 29'999, true, false}),
                         Cases::ByName);

struct FinishCase : Cases::Named
{
    const char* seen;
    quint8 mover;
    const char* finished; // nullptr: cannot be told
};

class Finish : public ::testing::TestWithParam<FinishCase>
{};

TEST_P(Finish, TheLastBoardIsWorkedOut)
{
    const std::optional<Messages::Board> finished =
        FinishedBoard(Cells(GetParam().seen), GetParam().mover);
    if (!GetParam().finished)
        EXPECT_FALSE(finished);
    else
        EXPECT_EQ(finished, Cells(GetParam().finished));
}

INSTANTIATE_TEST_SUITE_P(
    Games, Finish,
    ::testing::Values(
        // The winner saw his own move.
        FinishCase{{"TheMoversOwn"}, "000.11...", 0, "000.11..."},
        FinishCase{{"TheLosersWin"}, "00..11...", 0, "000.11..."},
        FinishCase{{"TheLosersTie"}, "01001110.", 0, "010011100"},
        FinishCase{{"AFullBoard"}, "010011100", 1, "010011100"},
        // Either of two cells would have won: the other player cannot know which was taken.
        FinishCase{{"AForkCannotBeTold"}, "00.0.1.11", 0, nullptr},
        FinishCase{{"NoMoverKnown"}, "00..11...", 255, nullptr}),
    Cases::ByName);

struct PrintCase : Cases::Named
{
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
    const QString name = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
    EXPECT_EQ(Printable(name).toStdString(), R"("a\u{d83d}b")");
}

TEST(Token, IsRandomAndReadBackExactly)
{
    const Token one = Token::Make();
    const Token two = Token::Make();
    EXPECT_NE(one.text(), two.text());
    EXPECT_EQ(one.text().size(), 32);
    const std::optional<Token> read = Token::FromText(one.text());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->matches(one));
    EXPECT_FALSE(read->matches(two));
    EXPECT_TRUE(Token::FromText(one.text().toUpper())->matches(one));
}

} // namespace
