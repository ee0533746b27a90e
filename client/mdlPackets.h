// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The client's game: what the server's messages say, the board and chat panes, and the two sends.
namespace mdlPackets {

inline constexpr quint8 NoSymbol = 255;

// Nine zeros until the first board message: every cell reads as taken, so no click counts.
extern Messages::Board Board;
extern QList<Messages::PlayerEntry> Players;
extern quint8 MySymbol;
extern bool MyTurn;
extern qint32 MyPlayerId;
// Characters in the chat log as received, line breaks included.
extern qsizetype ChatLength;

// The state of a client that has just started, before any message.
void Reset();

// Each reads its message's fields from offset, just behind the type byte, and stops silently at a
// read that fails.
void ReceiveChat(QByteArrayView data, qsizetype& offset);
void ReceiveBoard(QByteArrayView data, qsizetype& offset);
void ReceiveGameOver(QByteArrayView data, qsizetype& offset);
void ReceivePlayerList(QByteArrayView data, qsizetype& offset);

void DrawBoard();
// What a cell shows: its picture, and for screen readers its accessible name ("Cell 5: ring"),
// with the cells counted from 1 as people count them.
void ShowCell(int index, quint8 symbol);
// A player's name beside his symbol, and its accessible name ("Player with the ring: Ann").
void ShowName(int index, const QString& name);
void AddChatLine(const QString& text);

void CellClick(int index);
void ChatKeyDown(int key);
void SendChat(const QString& text);
void SendBoard();

} // namespace mdlPackets
