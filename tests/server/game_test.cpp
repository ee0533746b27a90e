// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_game.h"
#include "named_case.h"

#include "mdlPackets.h"

using namespace Messages;

namespace {

// Drives the server's packet handling through joined clients and checks both the messages each
// client gets and the state kept in mdlPackets. A test joins clients or starts from two seated
// players, sends boards or chat lines, and drains each client with Take, so an expected list holds
// just the messages since the previous drain. Join and Send return only once the traffic has
// settled, so an empty list means that nothing was sent, not that it is late. Two tables of cases
// feed the whole games and the dropped moves.
QByteArray Chat(const QString& line)
{
    return TextMessage(PACKET_CHAT, line);
}

QByteArray GameOver(const QString& text)
{
    return TextMessage(PACKET_GAMEOVER, text);
}

} // namespace

TEST_F(LoopbackGame, TheServersOwnPlayerIsOnlyNoted)
{
    // No client has joined, so this comes from hosting alone: the server's own id is known but
    // takes no entry, which leaves symbol 0 for the first joiner.
    EXPECT_NE(mdlPackets::ServerPlayerId, 0);
    EXPECT_TRUE(mdlPackets::Players.empty());
}

TEST_F(LoopbackGame, EachJoinSendsTheListAndAFreshBoardWithTheTurnUnchanged)
{
    Joiner& ann = Join(QStringLiteral("Ann"));
    const PlayerEntry annEntry{QStringLiteral("Ann"), ann.id(), 0};
    EXPECT_EQ(Take(ann),
              (MessageList{PlayerListMessage({annEntry}), BoardMessage(EmptyBoard, ann.id())}));

    Joiner& bob = Join(QString());
    // Both clients get the whole list, not just the newcomer's entry. The board still carries
    // Ann's id, as a join does not pass the turn.
    const MessageList second{PlayerListMessage({annEntry, {QString(), bob.id(), 1}}),
                             BoardMessage(EmptyBoard, ann.id())};
    EXPECT_EQ(Take(ann), second);
    EXPECT_EQ(Take(bob), second);
}

TEST_F(LoopbackGame, AMoveWhileAloneIsKeptButSentToNobodyAndAJoinClearsIt)
{
    Joiner& ann = Join(QStringLiteral("Ann"));
    Take(ann);
    Send(ann, MoveMessage(Cells("0........")));
    EXPECT_EQ(Take(ann), MessageList{});
    // With a single entry the move is stored, yet the turn stays on index 0 and not even the mover
    // is sent the board.
    EXPECT_EQ(mdlPackets::Board, Cells("0........"));
    EXPECT_EQ(mdlPackets::TurnIndex, 0);

    Joiner& bob = Join(QStringLiteral("Bob"));
    EXPECT_EQ(Take(ann).back(), BoardMessage(EmptyBoard, ann.id()));
    Take(bob);
    // A move made on the board that the join has just replaced does not count.
    Send(ann, MoveMessage(Cells("00.......")));
    // Against the old board this was one new 0 in cell 1; against the empty board it changes two
    // cells at once.
    EXPECT_EQ(Take(bob), MessageList{});
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
}

TEST_F(TwoPlayers, AMoveThatDecidesNothingGoesToBothWithTheOtherPlayersTurn)
{
    Send(*ann, MoveMessage(Cells("....0....")));
    // A board message carries the id of the player to move next, so Ann's mark in cell 4 comes
    // back with Bob's id. TurnIndex goes from 0 to 1 here and back to 0 after Bob's move.
    const MessageList expected{BoardMessage(Cells("....0...."), bob->id())};
    EXPECT_EQ(Take(*ann), expected);
    EXPECT_EQ(Take(*bob), expected);
    EXPECT_EQ(mdlPackets::TurnIndex, 1);

    Send(*bob, MoveMessage(Cells("1...0....")));
    EXPECT_EQ(Take(*ann), MessageList{BoardMessage(Cells("1...0...."), ann->id())});
    EXPECT_EQ(mdlPackets::TurnIndex, 0);
}

TEST_F(TwoPlayers, ABoardLongerThanNineCellsCountsByItsFirstNine)
{
    // The three extra bytes are neither a reason to drop the move nor passed on: Bob gets a board
    // of nine cells.
    Send(*ann, MoveMessage(Cells("....0....")) + QByteArray("\x01\x01\x01", 3));
    EXPECT_EQ(Take(*bob), MessageList{BoardMessage(Cells("....0...."), bob->id())});
}

// Whole games: the moves alternate from Ann, and the last one decides the game.
struct Game : Cases::Named
{
    // Cell indexes 0 to 8 in playing order, Ann's at the even positions. {0, 3, 1, 4, 2} gives her
    // 0, 1 and 2 and Bob 3 and 4, so her third mark ends the game.
    std::vector<int> cells;
    const char* result;
};

class WholeGame : public TwoPlayers, public ::testing::WithParamInterface<Game>
{};

TEST_P(WholeGame, EndsWithTheResultAndTwoEmptyBoardsTheLastForThePlayerWhoDidNotEndIt)
{
    const Game& game = GetParam();
    // The earlier moves are played and drained first, so that the last Take holds only what the
    // deciding move caused.
    Play({game.cells.begin(), game.cells.end() - 1});
    Take(*ann);
    Take(*bob);
    // Must be read before the last move, which changes TurnIndex. After the five opening moves of
    // BobsDiagonal it is 1, so Bob is the one who ends the game.
    Joiner& last = mdlPackets::TurnIndex == 0 ? *ann : *bob;
    Joiner& other = &last == ann ? *bob : *ann;

    Play({game.cells.back()});
    // The result and the first empty board come from CheckOutcome, while the turn is still with
    // the player who ended the game. The second board follows once the turn has passed, and names
    // the opponent.
    const MessageList expected{GameOver(QString::fromUtf8(game.result)),
                               BoardMessage(EmptyBoard, last.id()),
                               BoardMessage(EmptyBoard, other.id())};
    EXPECT_EQ(Take(*ann), expected);
    EXPECT_EQ(Take(*bob), expected);
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
    EXPECT_EQ(mdlPackets::Players[mdlPackets::TurnIndex].PlayerId, other.id());
}

// The last case fills the board and completes a line with the same move: Ann ends with 0, 2, 4, 7
// and 8, and cell 4 closes the diagonal 0, 4, 8. A line must therefore be looked for before a full
// board is called a tie.
INSTANTIATE_TEST_SUITE_P(
    Results, WholeGame,
    ::testing::Values(
        Game{{"AnnsTopRow"}, {0, 3, 1, 4, 2}, "Ann won the game!"},
        Game{{"BobsDiagonal"}, {0, 2, 1, 4, 8, 6}, "Bob won the game!"},
        Game{{"Tie"}, {0, 1, 2, 4, 7, 5, 3, 6, 8}, "The game ended in a tie"},
        Game{{"WinOnTheLastFreeCell"}, {2, 1, 7, 3, 0, 5, 8, 6, 4}, "Ann won the game!"}),
    Cases::ByName);

TEST_F(TwoPlayers, TheNextGameIsOpenedByThePlayerWhoDidNotEndTheLast)
{
    Play({0, 3, 1, 4, 2});
    Take(*ann);
    // Ann ended the first game, so the turn is Bob's and a 1 is the first mark on the new board.
    Send(*bob, MoveMessage(Cells("....1....")));
    EXPECT_EQ(Take(*ann), MessageList{BoardMessage(Cells("....1...."), ann->id())});
}

// Each is sent after Ann took cell 0, when it is Bob's turn; none may change anything.
struct BadMove : Cases::Named
{
    // True sends data as Ann, who is out of turn; false sends it as Bob, whose turn it is, so that
    // only the data can be the reason for the drop.
    bool fromAnn;
    QByteArray data;
};

class CheckedMove : public TwoPlayers, public ::testing::WithParamInterface<BadMove>
{};

TEST_P(CheckedMove, IsDroppedWithoutATrace)
{
    Send(*ann, MoveMessage(Cells("0........")));
    Take(*ann);
    Take(*bob);

    Send(GetParam().fromAnn ? *ann : *bob, GetParam().data);
    EXPECT_EQ(Take(*ann), MessageList{});
    EXPECT_EQ(Take(*bob), MessageList{});
    EXPECT_EQ(mdlPackets::Board, Cells("0........"));
    EXPECT_EQ(mdlPackets::TurnIndex, 1);

    // A legal move from Bob must still be taken, which shows that the dropped one cost him neither
    // his turn nor the board.
    Send(*bob, MoveMessage(Cells("0...1....")));
    EXPECT_EQ(Take(*ann), MessageList{BoardMessage(Cells("0...1...."), ann->id())});
}

// The boards that cheat, and two moves that are no move at all.
std::vector<BadMove> BadMoves()
{
    std::vector<BadMove> moves;
    for (const Cheat& cheat : Cheats)
        moves.push_back({{cheat.what}, cheat.fromAnn, MoveMessage(Cells(cheat.board))});
    moves.push_back({{"NoCellChanged"}, false, MoveMessage(Cells("0........"))});
    // This is the legal move that CheckedMove sends afterwards, less its last byte, so only its
    // length sets it apart.
    moves.push_back({{"ShortBoard"}, false, MoveMessage(Cells("0...1....")).chopped(1)});
    return moves;
}

INSTANTIATE_TEST_SUITE_P(Moves, CheckedMove, ::testing::ValuesIn(BadMoves()), Cases::ByName);

TEST_F(TwoPlayers, ALeaverKeepsHisEntryAndANewcomerGetsSymbolTwo)
{
    // Read while the client is still connected; the expected list needs it after Bob has left.
    const qint32 bobId = bob->id();
    Leave(*bob);
    Joiner& cy = Join(QStringLiteral("Cy"));
    const MessageList join{PlayerListMessage({{QStringLiteral("Ann"), ann->id(), 0},
                                              {QStringLiteral("Bob"), bobId, 1},
                                              {QStringLiteral("Cy"), cy.id(), 2}}),
                           BoardMessage(EmptyBoard, ann->id())};
    EXPECT_EQ(Take(*ann), join);
    EXPECT_EQ(Take(cy), join);

    // With three entries moves are kept and tested, but only a result is told.
    Send(*ann, MoveMessage(Cells("0........")));
    // Ann may move again because with three entries the turn stays where it is after a move.
    Send(*ann, MoveMessage(Cells("00.......")));
    EXPECT_EQ(Take(cy), MessageList{});
    EXPECT_EQ(mdlPackets::Board, Cells("00......."));
    EXPECT_EQ(mdlPackets::TurnIndex, 0);
    Send(*ann, MoveMessage(Cells("000......")));
    // Only one empty board follows here, against two in a game of two: the turn does not pass, so
    // no second board is sent.
    const MessageList result{GameOver(QStringLiteral("Ann won the game!")),
                             BoardMessage(EmptyBoard, ann->id())};
    EXPECT_EQ(Take(*ann), result);
    EXPECT_EQ(Take(cy), result);
}

TEST_F(TwoPlayers, AJoinMidGameClearsTheBoardKeepsTheTurnAndAnnouncesNothing)
{
    Play({0});
    const qint32 bobId = bob->id();
    Leave(*bob);
    Take(*ann);
    Joiner& cy = Join(QStringLiteral("Cy"));
    // Ann's move left the turn on index 1, and neither Bob's leaving nor Cy's join moves it, so
    // the board carries the id of a player who is gone. No result comes before the list.
    const MessageList expected{PlayerListMessage({{QStringLiteral("Ann"), ann->id(), 0},
                                                  {QStringLiteral("Bob"), bobId, 1},
                                                  {QStringLiteral("Cy"), cy.id(), 2}}),
                               BoardMessage(EmptyBoard, bobId)};
    EXPECT_EQ(Take(*ann), expected);
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
}

TEST_F(LoopbackGame, AWinnerWithAnEmptyNameIsAnnouncedByTheTextAlone)
{
    Joiner& nameless = Join(QString());
    Joiner& bob = Join(QStringLiteral("Bob"));
    Send(nameless, MoveMessage(Cells("0........")));
    Send(bob, MoveMessage(Cells("0..1.....")));
    Send(nameless, MoveMessage(Cells("00.1.....")));
    Send(bob, MoveMessage(Cells("00.11....")));
    // Drains the boards of the earlier moves, so that front() below is the first message of the
    // winning move.
    Take(nameless);
    Send(nameless, MoveMessage(Cells("00011....")));
    // The text is put straight after the name, so an empty name leaves its leading space.
    EXPECT_EQ(Take(nameless).front(), GameOver(QStringLiteral(" won the game!")));
}

// The longest name that a hello can carry is cut to what a label can show, 256 units, and the game
// goes on.
TEST_F(LoopbackGame, ALongNameIsCutTo256UnitsAndEveryLaterJoinIsStillAnnounced)
{
    const QString longest(8'388'592, QLatin1Char('m'));
    Joiner& ann = Join(QStringLiteral("Ann"));
    Joiner& mallory = Join(longest);
    const qint32 malloryId = mallory.id();
    // Her entry outlives her, so the list sent for Bob's join carries her name again.
    Leave(mallory);
    Take(ann);
    Joiner& bob = Join(QStringLiteral("Bob"));

    // Stops the test on a mismatch, since the next line reads entry 1.
    ASSERT_EQ(mdlPackets::Players.size(), 3);
    const QString cut = mdlPackets::Players[1].Name;
    EXPECT_EQ(cut, longest.left(256));
    const MessageList expected{PlayerListMessage({{QStringLiteral("Ann"), ann.id(), 0},
                                                  {cut, malloryId, 1},
                                                  {QStringLiteral("Bob"), bob.id(), 2}}),
                               BoardMessage(EmptyBoard, ann.id())};
    // Compared whole, not printed: a failure would show megabytes.
    EXPECT_TRUE(Take(ann) == expected);
    EXPECT_TRUE(Take(bob) == expected);
}

TEST_F(LoopbackGame, TheTwoHundredFiftySeventhJoinGetsNoEntryAndNothingIsSent)
{
    // Filled directly instead of by 256 joins. The symbol is a quint8, so 0 to 255 use up its
    // range and a further 256 would wrap round to 0.
    for (int index = 0; index < 256; ++index)
        mdlPackets::Players.push_back({QString::number(index), 1000 + index, quint8(index)});
    Joiner& late = Join(QStringLiteral("Late"));
    EXPECT_EQ(Take(late), MessageList{});
    EXPECT_EQ(mdlPackets::Players.size(), 256);
    EXPECT_EQ(mdlPackets::Players.back().Name, QStringLiteral("255"));
}

TEST_F(TwoPlayers, AChatLineGoesBackUnchangedToEveryoneTheSenderIncluded)
{
    // The markup must come back neither escaped nor stripped. The last line holds a surrogate pair
    // and then a lone high surrogate, which is not valid UTF-16, so a conversion to UTF-8 and back
    // would not preserve it.
    const QString lines[] = {QString(), QStringLiteral("Ann:>hello"),
                             QStringLiteral("Ann:><b>not bold</b>"),
                             QString::fromUtf16(u"Ann:>\U0001F600 ") + QChar(0xD800)};
    for (const QString& line : lines) {
        Send(*ann, Chat(line));
        EXPECT_EQ(Take(*ann), MessageList{Chat(line)});
        EXPECT_EQ(Take(*bob), MessageList{Chat(line)});
    }
    // Bytes after the line are not part of it.
    Send(*bob, Chat(QStringLiteral("Bob:>hi")) + QByteArray("xyz"));
    EXPECT_EQ(Take(*ann), MessageList{Chat(QStringLiteral("Bob:>hi"))});
}

TEST_F(TwoPlayers, MessagesTheServerDoesNotTakeChangeNothing)
{
    // Data with zero bytes is given its length, as QByteArray would otherwise stop at the first
    // zero. The result and the player list are well formed, but they are messages for clients, not
    // for the server.
    const QByteArray ignored[] = {
        QByteArray(),
        QByteArray("\x00", 1),
        TextMessage(PACKET_GAMEOVER, QStringLiteral("Bob won the game!")),
        QByteArray("\x04\x00", 2),
        QByteArray("\x05", 1),
        PlayerListMessage({{QStringLiteral("Eve"), 1, 0}}),
        QByteArray("\x07", 1),
        QByteArray("\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10),
        Chat(QStringLiteral("Ann:>cut short")).chopped(1),
    };
    for (const QByteArray& data : ignored) {
        Send(*ann, data);
        EXPECT_EQ(Take(*bob), MessageList{}) << ::testing::PrintToString(data);
    }
    EXPECT_EQ(mdlPackets::Players.size(), 2);
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
    EXPECT_EQ(mdlPackets::TurnIndex, 0);
}
