// SPDX-License-Identifier: GPL-3.0-or-later
#include "levels.h"
#include "named_case.h"
#include "rules.h"
#include "server_messages.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Levels::Level;

// Every game the opponent could play against perfect, from board with toMove to move: the bot
// (symbol 0) must never be the one who loses. Returns the number of games walked.
int EveryGame(Messages::Board board, quint8 toMove, std::mt19937& random)
{
    // This comes before the full-board check because a losing line may be completed by the move
    // that fills the last cell, which would otherwise pass as a draw.
    if (Rules::HasLine(board, 1)) {
        ADD_FAILURE() << "perfect lost on " << testing::PrintToString(MoveMessage(board));
        return 1;
    }
    if (Rules::HasLine(board, 0) || Rules::IsFull(board))
        return 1;
    if (toMove == 0) {
        // The bot's turn follows just the one move it picks, while the opponent's turn below
        // branches into every free cell. The shared generator moves on with each pick, so equal
        // positions may get different replies.
        const int cell = Levels::ChooseMove(Level::Perfect, board, 0, 1, random);
        EXPECT_EQ(board[size_t(cell)], Messages::EmptyCell);
        board[size_t(cell)] = 0;
        return EveryGame(board, 1, random);
    }
    int games = 0;
    for (size_t cell = 0; cell < board.size(); ++cell) {
        if (board[cell] != Messages::EmptyCell)
            continue;
        // Each branch plays on its own copy, so one reply leaves no mark on the next.
        Messages::Board after = board;
        after[cell] = 1;
        games += EveryGame(after, 0, random);
    }
    return games;
}

TEST(Perfect, NeverLosesWhateverTheOpponentPlaysOpeningOrNot)
{
    for (quint32 seed = 1; seed <= 5; ++seed) {
        std::mt19937 random(seed);
        // The real checks sit inside EveryGame; the count only shows that games were walked. The
        // bot opens here, the opponent in the next line.
        EXPECT_GT(EveryGame(EmptyBoard, 0, random), 0);
        EXPECT_GT(EveryGame(EmptyBoard, 1, random), 0);
    }
}

TEST(Perfect, TakesAWinAndKnowsTheValueOfAPosition)
{
    std::mt19937 random(1);
    // Cell 2 completes 0-1-2 for symbol 0, whereas cell 5 would merely block 3-4-5.
    EXPECT_EQ(Levels::ChooseMove(Level::Perfect, Cells("00.11...."), 0, 1, random), 2);
    EXPECT_EQ(Levels::Value(EmptyBoard, 0, 1), 0);
    EXPECT_EQ(Levels::Value(Cells("00.11...."), 0, 1), 1);
    // Two threats to one block: lost.
    EXPECT_EQ(Levels::Value(Cells("11.1....0"), 0, 1), -1);
}

TEST(Levels, PickAtRandomAmongEquallyGoodMoves)
{
    for (const Level level : {Level::Easy, Level::Medium, Level::Perfect}) {
        std::set<int> firsts;
        // A fresh generator for each seed makes every pick a first draw. On the empty board all
        // nine cells draw under perfect play, so even Perfect has equals to choose from.
        for (quint32 seed = 0; seed < 200; ++seed) {
            std::mt19937 random(seed);
            firsts.insert(Levels::ChooseMove(level, EmptyBoard, 0, 1, random));
        }
        EXPECT_GE(firsts.size(), 5u) << int(level);
    }
}

struct MediumCase : Cases::Named
{
    const char* board;
    // Every seed's pick must be in this set, but the test does not require each member to turn up.
    std::set<int> allowed;
};

class Medium : public ::testing::TestWithParam<MediumCase>
{};

TEST_P(Medium, WinsThenBlocksThenTakesAnyFreeCell)
{
    const MediumCase& param = GetParam();
    for (quint32 seed = 0; seed < 50; ++seed) {
        std::mt19937 random(seed);
        const int cell = Levels::ChooseMove(Level::Medium, Cells(param.board), 0, 1, random);
        EXPECT_TRUE(param.allowed.count(cell)) << cell;
    }
}

// In WinsRatherThanBlocks, cell 1 wins with 0-1-2 and cell 4 would only block 3-4-5, so just 1 is
// allowed. A full board yields -1 instead of a cell.
INSTANTIATE_TEST_SUITE_P(
    Positions, Medium,
    ::testing::Values(MediumCase{{"WinsInOne"}, "00.11....", {2}},
                      MediumCase{{"WinsRatherThanBlocks"}, "0.01.1...", {1}},
                      MediumCase{{"BlocksTheOther"}, "11.0.....", {2}},
                      MediumCase{{"BlocksEitherOfTwo"}, "11.1...0.", {2, 6}},
                      MediumCase{{"AnyFreeCellOtherwise"}, "0...1....", {1, 2, 3, 5, 6, 7, 8}},
                      MediumCase{{"LastCell"}, "01010101.", {8}},
                      MediumCase{{"FullBoard"}, "010101010", {-1}}),
    Cases::ByName);

// Whole games of level against perfect play, each opening in turn: how many level lost.
int Losses(Level level, int games)
{
    std::mt19937 random(7);
    int losses = 0;
    for (int game = 0; game < games; ++game) {
        Messages::Board board = EmptyBoard;
        // Even games are opened by level, odd ones by perfect play.
        quint8 toMove = quint8(game % 2);
        while (!Rules::HasLine(board, 0) && !Rules::HasLine(board, 1) && !Rules::IsFull(board)) {
            const Level playing = toMove == 0 ? level : Level::Perfect;
            // Own and other symbol swap with the turn, so each side searches from its own point of
            // view.
            board[size_t(Levels::ChooseMove(playing, board, toMove, quint8(1 - toMove), random))] =
                toMove;
            toMove = quint8(1 - toMove);
        }
        // Symbol 1 is always the perfect side; draws and wins of level add nothing.
        losses += Rules::HasLine(board, 1) ? 1 : 0;
    }
    return losses;
}

TEST(Levels, EasyAndMediumLoseAgainstPerfectPlayNowAndThen)
{
    EXPECT_GT(Losses(Level::Easy, 200), 20);
    EXPECT_GT(Losses(Level::Medium, 200), 0);
    EXPECT_EQ(Losses(Level::Perfect, 200), 0);
}

TEST(Levels, AreNamedAsTheOptionNamesThem)
{
    EXPECT_EQ(Levels::FromName(QStringLiteral("easy")), Level::Easy);
    EXPECT_EQ(Levels::FromName(QStringLiteral("medium")), Level::Medium);
    EXPECT_EQ(Levels::FromName(QStringLiteral("perfect")), Level::Perfect);
    // Matching is case-sensitive, and an unknown or null name gives no level rather than a
    // default.
    EXPECT_FALSE(Levels::FromName(QStringLiteral("Perfect")));
    EXPECT_FALSE(Levels::FromName(QString()));
}

} // namespace
