// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <string_view>
#include <vector>

using MessageList = std::vector<QByteArray>;

// Shows messages as hex bytes when an expectation fails.
void PrintTo(const QByteArray& bytes, std::ostream* out);

// A board drawn as nine characters in cell order: '.' an empty cell, a digit a symbol.
Messages::Board Cells(std::string_view picture);
inline const Messages::Board EmptyBoard = Cells(".........");

// The boards that cheat, each sent after Ann (symbol 0, the first to join) took cell 0 and it is
// Bob's turn; the server must take none of them.
struct Cheat
{
    const char* what;
    bool fromAnn; // else from Bob
    const char* board;
};
inline constexpr Cheat Cheats[] = {
    {"OutOfTurn", true, "0...0...."},
    {"TakenCell", false, "1........"},
    {"TwoCells", false, "0...11..."},
    {"WrongSymbol", false, "0...0...."},
};

// The messages as the layouts give them, built here byte by byte rather than by the server's code.
QByteArray MoveMessage(const Messages::Board& board);
QByteArray BoardMessage(const Messages::Board& board, qint32 nextPlayerId);
QByteArray TextMessage(quint8 type, const QString& text);
QByteArray PlayerListMessage(const std::vector<Messages::PlayerEntry>& entries);
