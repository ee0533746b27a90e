// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_game.h"

#include "mdlPackets.h"

namespace {

constexpr int NoResult = -1;
constexpr int Tie = 255;

struct Outcome
{
    std::string board; // as Cells draws it
    int result;        // the winning symbol, Tie or NoResult
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << outcome.board << " gives " << outcome.result;
}

// Each of the eight lines for each symbol on an otherwise empty board, then the boards that matter.
std::vector<Outcome> Outcomes()
{
    // Written out on purpose, in an order of their own: an oracle that does not read
    // protocol/rules.h, which the server decides by.
    const int lines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                             {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};
    std::vector<Outcome> outcomes;
    for (const int symbol : {0, 1}) {
        for (const auto& line : lines) {
            std::string board(9, '.');
            for (const int cell : line)
                board[size_t(cell)] = char('0' + symbol);
            outcomes.push_back({board, symbol});
        }
    }
    const Outcome others[] = {
        {"010101100", 0},        // a line on a full board is a win
        {"000111...", 1},        // symbol 1 is reported when both have a line
        {"111000...", 1},        // whichever comes first
        {"222222222", Tie},      // any value but 255 takes a cell
        {"010011100", Tie},      // full without a line
        {"01.......", NoResult}, // the game goes on
        {"222......", NoResult}, // only 0 and 1 make a line
        {".........", NoResult}, // nothing yet
    };
    outcomes.insert(outcomes.end(), std::begin(others), std::end(others));
    return outcomes;
}

QString ResultText(int result)
{
    const QString names[] = {QStringLiteral("Ann"), QStringLiteral("Bob")};
    return result == Tie ? QStringLiteral("The game ended in a tie")
                         : names[result] + QStringLiteral(" won the game!");
}

} // namespace

class CheckOutcome : public TwoPlayers, public ::testing::WithParamInterface<Outcome>
{};

TEST_P(CheckOutcome, AnnouncesAResultAndStartsAnEmptyBoardOrLeavesTheBoardAlone)
{
    const Messages::Board board = Cells(GetParam().board);
    const int result = GetParam().result;
    mdlPackets::Board = board;
    EXPECT_TRUE(mdlPackets::CheckOutcome());
    Settle();

    MessageList expected;
    if (result != NoResult)
        expected = {TextMessage(Messages::PACKET_GAMEOVER, ResultText(result)),
                    BoardMessage(EmptyBoard, ann->id())};
    EXPECT_EQ(Take(*ann), expected);
    EXPECT_EQ(Take(*bob), expected);
    EXPECT_EQ(mdlPackets::Board, result == NoResult ? board : EmptyBoard);
}

INSTANTIATE_TEST_SUITE_P(Boards, CheckOutcome, ::testing::ValuesIn(Outcomes()));

TEST_F(LoopbackGame, AWinnerWithoutAnEntryEndsTheMoveWithNothingSent)
{
    Joiner& ann = Join(QStringLiteral("Ann"));
    Take(ann);
    mdlPackets::Board = Cells("111......");
    EXPECT_FALSE(mdlPackets::CheckOutcome());
    Settle();
    EXPECT_EQ(Take(ann), MessageList{});
    EXPECT_EQ(mdlPackets::Board, Cells("111......"));
}
