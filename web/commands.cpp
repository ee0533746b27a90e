// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Commands {

namespace {

QString Text(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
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
    if (key == u"chat" && value.isString())
        return Chat{value.toString()};
    // A whole number from 0 to 8, not 4.5 nor "4".
    if (key == u"move" && value.isDouble() && value.toDouble() == value.toInt(-1) &&
        value.toInt() >= 0 && value.toInt() <= 8)
        return Move{value.toInt()};
    return std::nullopt;
}

QString Connected()
{
    return Text(
        {{QStringLiteral("connected"), QStringLiteral("**Connected to Tic-Tac-Toe server**")}});
}

QString Lost()
{
    return Text({{QStringLiteral("lost"),
                  QStringLiteral("*** Connection with server lost. Clicking on the buttons now "
                                 "will generate an error***")}});
}

QString Players(const QList<PlayerEntry>& roster, qint32 ownId)
{
    QJsonArray players;
    for (const PlayerEntry& entry : roster) {
        players.append(QJsonObject{{QStringLiteral("name"), entry.Name},
                                   {QStringLiteral("symbol"), entry.Symbol},
                                   {QStringLiteral("you"), entry.PlayerId == ownId}});
    }
    return Text({{QStringLiteral("players"), players}});
}

QString BoardState(const Board& board, bool yourTurn)
{
    QJsonArray cells;
    for (const quint8 cell : board)
        cells.append(cell == EmptyCell ? QJsonValue() : QJsonValue(cell));
    return Text({{QStringLiteral("board"), cells}, {QStringLiteral("yourTurn"), yourTurn}});
}

QString ChatLine(const QString& line)
{
    return Text({{QStringLiteral("chat"), line}});
}

QString GameOver(const QString& result)
{
    return Text({{QStringLiteral("gameover"), result}});
}

} // namespace Commands
