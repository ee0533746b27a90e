// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Messages;

namespace Commands {

namespace {

// The desktop client's hint for as long as the server's roster holds more than two, and its line
// for a lost connection.
const QString& RestartHint = Texts::FullRosterLine;
const QString& LostLine = Texts::LostLine;

QString Text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonArray Cells(const Board& board)
{
    QJsonArray cells;
    for (const quint8 cell : board)
        cells.append(cell == EmptyCell ? QJsonValue() : QJsonValue(cell));
    return cells;
}

QJsonObject PlayersObject(const QList<PlayerEntry>& roster, qint32 ownId)
{
    QJsonArray players;
    for (const PlayerEntry& entry : roster) {
        players.append(QJsonObject{{QStringLiteral("name"), entry.Name},
                                   {QStringLiteral("symbol"), entry.Symbol},
                                   {QStringLiteral("you"), entry.PlayerId == ownId}});
    }
    QJsonObject object{{QStringLiteral("players"), players}};
    if (roster.size() > 2)
        object.insert(QStringLiteral("restart"), RestartHint);
    return object;
}

QJsonObject BoardObject(const Board& board, bool yourTurn)
{
    return {{QStringLiteral("board"), Cells(board)}, {QStringLiteral("yourTurn"), yourTurn}};
}

// A line under its key, or null where the log could not hold it; "clear" where the log starts
// again before it.
QJsonObject LogLine(const QString& key, const QString& line, ChatLog::Added added)
{
    QJsonObject object{{key, added.shown ? QJsonValue(line) : QJsonValue()}};
    if (added.cleared)
        object.insert(QStringLiteral("clear"), true);
    return object;
}

QJsonValue ToJson(const std::optional<Board>& board)
{
    return board ? QJsonValue(Cells(*board)) : QJsonValue();
}

QJsonValue ToJson(const std::optional<Rules::Line>& line)
{
    return line ? QJsonValue(QJsonArray{(*line)[0], (*line)[1], (*line)[2]}) : QJsonValue();
}

} // namespace

std::optional<Command> Decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        document.object().size() != 1)
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString key = object.constBegin().key();
    const QJsonValue value = object.constBegin().value();
    if (key == u"name" && value.isString())
        return Join{value.toString()};
    if (key == u"resume" && value.isString())
        return Resume{value.toString()};
    if (key == u"chat" && value.isString())
        return Chat{value.toString()};
    // A whole number from 0 to 8, not 4.5 nor "4".
    if (key == u"move" && value.isDouble() && value.toDouble() == value.toInt(-1) &&
        value.toInt() >= 0 && value.toInt() <= 8)
        return Move{value.toInt()};
    return std::nullopt;
}

QString Connected(ChatLog::Added added, const QString& token, int holdSeconds)
{
    QJsonObject object = LogLine(QStringLiteral("connected"), ConnectedLine, added);
    if (!token.isEmpty()) {
        object.insert(QStringLiteral("token"), token);
        object.insert(QStringLiteral("hold"), holdSeconds);
    }
    return Text(object);
}

QString Players(const QList<PlayerEntry>& roster, qint32 ownId)
{
    return Text(PlayersObject(roster, ownId));
}

QString BoardState(const Board& board, bool yourTurn)
{
    return Text(BoardObject(board, yourTurn));
}

QString ChatLine(const QString& line, ChatLog::Added added)
{
    return Text(LogLine(QStringLiteral("chat"), line, added));
}

QString GameOver(const QString& result, ChatLog::Added added, const std::optional<Board>& finished,
                 const std::optional<Rules::Line>& line)
{
    QJsonObject object = LogLine(QStringLiteral("gameover"), result, added);
    object.insert(QStringLiteral("finished"), ToJson(finished));
    object.insert(QStringLiteral("line"), ToJson(line));
    return Text(object);
}

QString Resumed(const State& state)
{
    QJsonObject whole = PlayersObject(state.roster, state.ownId);
    const QJsonObject board = BoardObject(state.board, state.yourTurn);
    for (auto field = board.begin(); field != board.end(); ++field)
        whole.insert(field.key(), field.value());
    whole.insert(QStringLiteral("chat"), QJsonArray::fromStringList(state.lines));
    return Text({{QStringLiteral("resumed"), whole}});
}

QString Refused(bool full)
{
    return Text(
        {{QStringLiteral("refused"), full ? QStringLiteral("full") : QStringLiteral("noServer")}});
}

QString NoSeat()
{
    return Text({{QStringLiteral("noSeat"), LostLine}});
}

QString Replaced()
{
    return Text({{QStringLiteral("replaced"), true}});
}

QString Lost()
{
    return Text({{QStringLiteral("lost"), LostLine}});
}

} // namespace Commands
