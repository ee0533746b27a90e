// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The small JSON messages between the page and the gateway (docs/protocol.md). Decoding is the
// gateway's only contact with what a browser sends, so it takes nothing it does not understand.
namespace Commands {

struct Join
{
    QString name;
};
struct Move
{
    int cell; // 0 to 8, row by row from the top left
};
struct Chat
{
    QString text; // as typed; the gateway puts the name in front
};
using Command = std::variant<Join, Move, Chat>;

// One message from the page: an object of exactly one known key with a value of its kind.
std::optional<Command> Decode(const QByteArray& json);

// To the page.
QString Connected();
QString Lost();
QString Players(const QList<PlayerEntry>& roster, qint32 ownId);
QString BoardState(const Board& board, bool yourTurn);
QString ChatLine(const QString& line);
QString GameOver(const QString& result);

} // namespace Commands
