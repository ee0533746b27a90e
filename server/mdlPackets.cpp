// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdlPackets.h"

#include "mdlDirectPlay.h"
#include "rules.h"

using namespace Messages;

namespace mdlPackets {

QList<PlayerEntry> Players;
Messages::Board Board{};
quint8 TurnIndex = 0;
qint32 ServerPlayerId = 0;

namespace {

// A symbol is one byte, so the roster ends at index 255.
constexpr qsizetype MaxEntries = 256;
// A full roster's list always fits in one message.
static_assert(3 + MaxEntries * (MinEntrySize + 2 * MaxNameLength) <= Session::MaxMessageSize);
constexpr qint16 NoWinner = -1;
constexpr qint16 Tie = 255;

bool SendToAll(QByteArrayView message)
{
    return mdlDirectPlay::ServerObject->SendTo(Session::AllPlayers, message) == Session::Result::Ok;
}

// Only the player whose turn it is may move, and only by putting his symbol on one empty cell.
bool IsMoveOfTurn(const Messages::Board& move, qint32 senderId)
{
    if (TurnIndex >= Players.size() || Players[TurnIndex].PlayerId != senderId)
        return false;
    int changed = 0;
    for (size_t cell = 0; cell < Board.size(); ++cell) {
        if (move[cell] == Board[cell])
            continue;
        if (Board[cell] != EmptyCell || move[cell] != Players[TurnIndex].Symbol)
            return false;
        ++changed;
    }
    return changed == 1;
}

// Between two players the turn alternates; with one, or three and more, nobody is told.
void PassTurn()
{
    if (RosterUpperBound() != 1)
        return;
    if (++TurnIndex > 1)
        TurnIndex = 0;
    BroadcastBoard();
}

// Symbol 1 is tested last and wins when both have a line.
qint16 Winner()
{
    if (Rules::HasLine(Board, 1))
        return 1;
    return Rules::HasLine(Board, 0) ? 0 : NoWinner;
}

} // namespace

void Reset()
{
    Players.clear();
    Board = {}; // cleared only once the session is hosted
    TurnIndex = 0;
    ServerPlayerId = 0;
}

void CreatePlayer(qint32 lPlayerID)
{
    // The session reports its own player first, while it is being hosted.
    if (ServerPlayerId == 0) {
        ServerPlayerId = lPlayerID;
        return;
    }
    Session::PlayerInfo info;
    if (mdlDirectPlay::ServerObject->GetClientInfo(lPlayerID, info) != Session::Result::Ok)
        return;
    AddPlayer(info.name, lPlayerID);
}

void AddPlayer(const QString& name, qint32 playerId)
{
    if (Players.size() >= MaxEntries)
        return;
    Players.push_back({CutName(name), playerId, quint8(Players.size())});
    if (!SendToAll(NewPlayerList(Players)))
        return;
    ResetBoard();
    BroadcastBoard();
}

qint16 RosterUpperBound()
{
    return qint16(Players.size() - 1);
}

void ResetBoard()
{
    Board.fill(EmptyCell);
}

bool BroadcastBoard()
{
    if (TurnIndex >= Players.size())
        return true;
    return SendToAll(NewTurn(Board, Players[TurnIndex].PlayerId));
}

void Receive(QByteArrayView data, qint32 senderId)
{
    qsizetype offset = 0;
    const quint8 type = ReadType(data, offset);
    if (type == PACKET_CHAT)
        RelayChat(data, offset);
    else if (type == PACKET_BOARD)
        ReceiveMove(data, offset, senderId);
}

void RelayChat(QByteArrayView data, qsizetype& offset)
{
    // Checked where it lies and sent on as the bytes it was read from, up to the end of the line:
    // the very message that rebuilding it from the line would give, without a copy.
    QByteArrayView line;
    if (ReadStringUnits(data, line, offset))
        SendToAll(data.first(offset));
}

void ReceiveMove(QByteArrayView data, qsizetype& offset, qint32 senderId)
{
    Messages::Board move;
    if (!ReadBoard(data, move, offset) || !IsMoveOfTurn(move, senderId))
        return;
    Board = move;
    if (CheckOutcome())
        PassTurn();
}

bool CheckOutcome()
{
    const qint16 winner = Winner();
    if (winner == NoWinner && !Rules::IsFull(Board))
        return true;
    if (!BroadcastGameOver(winner == NoWinner ? Tie : winner))
        return false;
    ResetBoard();
    return BroadcastBoard();
}

bool BroadcastGameOver(qint16 result)
{
    if (result == Tie)
        return SendToAll(NewGameOver(QStringLiteral("The game ended in a tie")));
    if (result < 0 || result >= Players.size())
        return false;
    return SendToAll(NewGameOver(Players[result].Name + QStringLiteral(" won the game!")));
}

} // namespace mdlPackets
