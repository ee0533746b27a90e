// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"
#include "named_case.h"

#include "mdlPackets.h"

#include <QLabel>
#include <QPushButton>

using namespace Messages;

namespace {

// Feeds hand-built server packets straight into frmMain::Receive and checks what they leave
// behind, with no connection involved. A player list sets the own symbol and id, the names and
// sometimes the turn; a later board moves the turn by comparing its player id with the own id, so
// lists come before boards in most cases. The results are read both from the form and from the
// mdlPackets state, which lives outside the form. Packets that are cut short or of other types are
// sent too, to pin down how much of the state they may change.
const PlayerEntry Ann{QStringLiteral("Ann"), 11, 0};
const PlayerEntry Bob{QStringLiteral("<b>Bob</b>"), 12, 1};
const PlayerEntry Cid{QStringLiteral("Cid"), 13, 2};
const QString Keep0 = QStringLiteral("keep 0");
const QString Keep1 = QStringLiteral("keep 1");
const QString YourTurn = Caption + QStringLiteral(" [YOUR TURN]");

// Taking quint8 lets a case write bytes such as 0xFE without a cast. The first byte is the packet
// type, and no length or terminator is added.
QByteArray Bytes(std::initializer_list<quint8> bytes)
{
    QByteArray data;
    for (quint8 byte : bytes)
        data.append(char(byte));
    return data;
}

// The messages are received in order and only the state after the last one is compared. The base
// part is initialized first, which is why each case opens with its name in braces of its own.
struct StateCase : Cases::Named
{
    std::vector<QByteArray> messages;
    quint8 symbol;
    qint32 id;
    bool turn;
    QString caption;
    std::array<QString, 2> labels;
    size_t players;
};
class ReceivedState : public ::testing::TestWithParam<StateCase>
{};

TEST_P(ReceivedState, FollowsThePlayerListsAndBoards)
{
    const StateCase& param = GetParam();
    frmMain form;
    // Both labels start with a text of their own, so a label that was never written can be told
    // from one that was written with an empty name.
    form.lblNames[0]->setText(Keep0);
    form.lblNames[1]->setText(Keep1);
    for (const QByteArray& message : param.messages)
        form.Receive(message, 0);
    EXPECT_EQ(mdlPackets::MySymbol, param.symbol);
    EXPECT_EQ(mdlPackets::MyPlayerId, param.id);
    EXPECT_EQ(mdlPackets::MyTurn, param.turn);
    EXPECT_EQ(form.windowTitle(), param.caption);
    EXPECT_EQ(form.lblNames[0]->text(), param.labels[0]);
    EXPECT_EQ(form.lblNames[1]->text(), param.labels[1]);
    EXPECT_EQ(mdlPackets::Players.size(), param.players);
}

// Two bytes short, Bob's entry cannot be read in full while Ann's still can. The case built on it
// expects Ann's name shown, two players counted, and the own symbol and id still at 255 and 0.
QByteArray ListCutShort()
{
    QByteArray list = PlayerListMessage({Ann, Bob});
    list.chop(2);
    return list;
}

// With {Ann, Bob} the last entry, Bob, is the own one: symbol 1, id 12, and the turn is on. A
// third player gets symbol 2 but no label. A later list leaves symbol and id alone: after {Ann}
// and then {Ann, Bob} they are still 0 and 11. In BoardNamingTheOther the board for id 12 keeps
// the turn, then the one for id 11 takes it and the caption's suffix away.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReceivedState,
    ::testing::Values(
        // The own entry is the last one of the first list.
        StateCase{{"FirstListOfOne"},
                  {PlayerListMessage({Ann})},
                  0,
                  11,
                  false,
                  Caption,
                  {Ann.Name, Keep1},
                  1},
        StateCase{{"FirstListOfTwo"},
                  {PlayerListMessage({Ann, Bob})},
                  1,
                  12,
                  true,
                  Caption,
                  {Ann.Name, Bob.Name},
                  2},
        StateCase{{"FirstListOfThree"},
                  {PlayerListMessage({Ann, Bob, Cid})},
                  2,
                  13,
                  false,
                  Caption,
                  {Ann.Name, Bob.Name},
                  3},
        StateCase{{"LaterListOnlyRenames"},
                  {PlayerListMessage({Ann}), PlayerListMessage({Ann, Bob})},
                  0,
                  11,
                  false,
                  Caption,
                  {Ann.Name, Bob.Name},
                  2},
        StateCase{{"NegativeCount"},
                  {Bytes({PACKET_PLAYERLIST, 0xFE, 0xFF})},
                  255,
                  0,
                  false,
                  Caption,
                  {Keep0, Keep1},
                  0},
        StateCase{{"ListCutShort"}, {ListCutShort()}, 255, 0, false, Caption, {Ann.Name, Keep1}, 2},
        StateCase{{"BoardNamingMe"},
                  {PlayerListMessage({Ann}), BoardMessage(EmptyBoard, 11)},
                  0,
                  11,
                  true,
                  YourTurn,
                  {Ann.Name, Keep1},
                  1},
        StateCase{{"BoardNamingTheOther"},
                  {PlayerListMessage({Ann, Bob}), BoardMessage(EmptyBoard, 12),
                   BoardMessage(EmptyBoard, 11)},
                  1,
                  12,
                  false,
                  Caption,
                  {Ann.Name, Bob.Name},
                  2},
        // Before any list the own id is still 0.
        StateCase{{"BoardBeforeAnyList"},
                  {BoardMessage(EmptyBoard, 0)},
                  255,
                  0,
                  true,
                  YourTurn,
                  {Keep0, Keep1},
                  0},
        StateCase{{"TypesNotHandled"},
                  {Bytes({0, 1, 2}), Bytes({4, 0, 0}), Bytes({5}), Bytes({7, 0, 0}), Bytes({255}),
                   QByteArray()},
                  255,
                  0,
                  false,
                  Caption,
                  {Keep0, Keep1},
                  0}),
    Cases::ByName);

// Bob's name holds markup, so this also shows that the accessible name carries it literally.
TEST(ReceivePlayerList, NamesThePlayersBesideTheirSymbolsForScreenReaders)
{
    frmMain form;
    form.Receive(PlayerListMessage({Ann, Bob}), 0);
    EXPECT_EQ(AccessibleName(form.lblNames[0]), QStringLiteral("Player with the ring: Ann"));
    EXPECT_EQ(AccessibleName(form.lblNames[1]),
              QStringLiteral("Player with the cross: <b>Bob</b>"));
}

TEST(ReceiveText, ChatLinesAndResultsBecomeLogLinesAndChangeNothingElse)
{
    frmMain form;
    form.Receive(PlayerListMessage({Ann}), 0);
    // Naming Ann, whose id is the own one, turns the turn on first. The checks at the end then
    // compare against a state that differs from the starting one.
    form.Receive(BoardMessage(EmptyBoard, Ann.PlayerId), 0);
    form.Receive(TextMessage(PACKET_CHAT, QStringLiteral("Bob:><i>hi</i>")), 0);
    form.Receive(TextMessage(PACKET_GAMEOVER, QStringLiteral("The game ended in a tie")), 0);
    form.Receive(TextMessage(PACKET_CHAT, QString()), 0);
    // A text cut short is no line.
    form.Receive(TextMessage(PACKET_CHAT, QStringLiteral("lost")).chopped(1), 0);
    // The empty chat text still makes a line, hence the second line break at the end; the
    // shortened one adds nothing.
    EXPECT_EQ(LogText(form), QStringLiteral("Bob:><i>hi</i>\nThe game ended in a tie\n\n"));
    EXPECT_TRUE(mdlPackets::MyTurn);
    EXPECT_EQ(form.windowTitle(), YourTurn);
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
}

TEST(ReceiveBoard, ACutShortBoardKeepsWhatWasReadAndDrawsNothing)
{
    frmMain form;
    Board board = EmptyBoard;
    // One occupied cell makes the kept board differ from an empty one, and gives the last check a
    // button that would have an icon if the board had been drawn.
    board[4] = 1;
    // Fewer than nine cells: nothing is read.
    form.Receive(BoardMessage(board, 0).first(9), 0);
    // Nine bytes are the type and eight cells; the ten bytes sent next hold all nine cells but no
    // id.
    EXPECT_EQ(mdlPackets::Board, Board{});
    // Nine cells without the id: the cells are kept, the turn and the view are not touched.
    form.Receive(BoardMessage(board, 0).first(10), 0);
    EXPECT_EQ(mdlPackets::Board, board);
    EXPECT_FALSE(mdlPackets::MyTurn);
    EXPECT_EQ(form.windowTitle(), Caption);
    EXPECT_TRUE(form.cmdButton[4]->icon().isNull());
}

} // namespace
