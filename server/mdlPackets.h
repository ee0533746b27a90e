// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// The game as the server holds it: who has joined, the board, whose turn it is, and what every
// player is told about it.
namespace mdlPackets {

// One entry per join, in the order of joining; entries are never removed.
extern QList<Messages::PlayerEntry> Players;
extern Messages::Board Board;
// Index in Players of the player who moves next.
extern quint8 TurnIndex;
// The server's own player, which has no entry; 0 until the session reports it.
extern qint32 ServerPlayerId;

// The state of a server that has just started: no players, no own player, and a board that
// hosting clears.
void Reset();

// A roster and a turn.
void CreatePlayer(qint32 lPlayerID);
void AddPlayer(const QString& name, qint32 playerId);
qint16 RosterUpperBound();
void ResetBoard();
// false once a send failed: the event's handling ends there.
bool BroadcastBoard();

// What a client sends.
void Receive(QByteArrayView data, qint32 senderId);
void RelayChat(QByteArrayView data, qsizetype& offset);
void ReceiveMove(QByteArrayView data, qsizetype& offset, qint32 senderId);

// The end of a game. Both return false when the move's handling ends there: a send failed, or the
// winner has no entry to give a name.
bool CheckOutcome();
bool BroadcastGameOver(qint16 result);

} // namespace mdlPackets
