// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chatlog.h"
#include "message.h"
#include "rules.h"
#include "texts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The small JSON messages between the page and the gateway (docs/protocol.md). Decoding is the
// gateway's only contact with what a browser sends, so it takes nothing it does not understand.
namespace Commands {

struct Join
{
    QString name;
    // In tables mode, where to sit: "new" or a table's code; or the computer's level to play.
    std::optional<QString> table;
    std::optional<QString> computer;
};
struct Resume
{
    QString token; // as the page kept it; checked by the gateway
};
struct Move
{
    int cell; // 0 to 8, row by row from the top left
};
struct Chat
{
    QString text; // as typed; the gateway puts the name in front
};
using Command = std::variant<Join, Resume, Move, Chat>;

// One message from the page, in the UTF-8 it came in: an object of exactly one known key with a
// value of its kind, or a name with where to sit.
std::optional<Command> Decode(QByteArrayView json);

// What a player knows, as a page that comes back is given it whole.
struct State
{
    QList<Messages::PlayerEntry> roster;
    qint32 ownId = 0;
    Messages::Board board{};
    bool yourTurn = false;
    QStringList lines;   // what the page's log shows
    QString invite = {}; // in tables mode, the table's link, and its code
    QString table = {};
};

// The desktop client's own line for a session joined.
inline const QString& ConnectedLine = Texts::ConnectedLine;

// To the page, in UTF-8. Every line for the log comes with what the log's rule made of it.
QByteArray Connected(ChatLog::Added added, const QString& token, int holdSeconds);
QByteArray Players(const QList<Messages::PlayerEntry>& roster, qint32 ownId);
QByteArray BoardState(const Messages::Board& board, bool yourTurn);
QByteArray ChatLine(const QString& line, ChatLog::Added added);
// The game's last board where it could be worked out, and its winning line for a win.
QByteArray GameOver(const QString& result, ChatLog::Added added,
                    const std::optional<Messages::Board>& finished,
                    const std::optional<Rules::Line>& line);
QByteArray Resumed(const State& state);
// Why a page gets no seat.
enum class Refusal { Full, NoServer, Busy, NoTable, TableFull };
QByteArray Refused(Refusal why);
// In tables mode, before Connected: the link that brings a second player to the table.
QByteArray Invite(const QString& link, const QString& table);
// The other player has left the table for good.
QByteArray Left(const QString& name);
QByteArray NoSeat();
QByteArray Replaced();
QByteArray Lost();

} // namespace Commands
