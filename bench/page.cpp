// SPDX-License-Identifier: GPL-3.0-or-later
#include "page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>

namespace {

using WebSocket::Opcode;

// How a seat is held through a drop, here alone: the gateway's message that gives the token on a
// join, and the page's that asks for the seat back with it on a new WebSocket.
const QString TokenKey = QStringLiteral("token");
const QString ResumeKey = QStringLiteral("resume");

// A chat message is read where it lies, since a flood of them is what the chat measures.
constexpr QByteArrayView ChatStart = R"({"chat":")";
constexpr QByteArrayView ChatEnd = R"("})";

[[noreturn]] void Fail(const QByteArray& what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what.constData());
    std::exit(EXIT_FAILURE);
}

QByteArray Say(const QJsonObject& message)
{
    return WebSocket::Frame(Opcode::Text, QJsonDocument(message).toJson(QJsonDocument::Compact));
}

Messages::Board ReadCells(const QJsonArray& cells)
{
    Messages::Board board;
    for (size_t cell = 0; cell < board.size(); ++cell) {
        const QJsonValue value = cells[qsizetype(cell)];
        board[cell] = value.isNull() ? Messages::EmptyCell : quint8(value.toInt());
    }
    return board;
}

} // namespace

Page::Page(quint16 port) : port_(port) {}

QByteArray Page::hello(const QString& name)
{
    return Say({{QStringLiteral("name"), name}});
}

QByteArray Page::move(const Messages::Board&, int cell)
{
    return Say({{QStringLiteral("move"), cell}});
}

LineTemplate Page::line(const QString& typed)
{
    // The gateway puts the name in front, as it does for every page.
    const QByteArray wire = Say({{QStringLiteral("chat"), typed}});
    return {wire, wire.size() - ChatEnd.size(), 1};
}

void Page::send(QByteArrayView wire)
{
    socket_->send(wire);
}

bool Page::receive(bool wait)
{
    return socket_->receive(wait);
}

bool Page::next(Heard& heard)
{
    Opcode opcode;
    QByteArrayView payload;
    while (socket_->next(opcode, payload)) {
        if (opcode != Opcode::Text)
            Fail("the gateway sent what is not a page's message");
        if (read(payload, heard))
            return true;
    }
    return false;
}

QByteArray Page::resume() const
{
    return Say({{ResumeKey, token_}});
}

void Page::open()
{
    socket_ = std::make_unique<WebSocket::Connection>(port_);
}

void Page::close()
{
    socket_->close();
}

void Page::drop()
{
    socket_->drop();
}

// False for what the client does not act on.
bool Page::read(QByteArrayView text, Heard& heard)
{
    if (text.startsWith(ChatStart) && text.endsWith(ChatEnd)) {
        heard = ChatLine(
            text.sliced(ChatStart.size(), text.size() - ChatStart.size() - ChatEnd.size()), 1);
        return true;
    }
    const QJsonObject message = QJsonDocument::fromJson(text.toByteArray()).object();
    if (message.contains(QStringLiteral("board"))) {
        heard.what = Heard::What::Board;
        heard.board = ReadCells(message.value(QStringLiteral("board")).toArray());
        heard.mine = message.value(QStringLiteral("yourTurn")).toBool();
    } else if (message.contains(QStringLiteral("players"))) {
        heard.what = Heard::What::Players;
        heard.players = int(message.value(QStringLiteral("players")).toArray().size());
    } else if (message.contains(QStringLiteral("connected"))) {
        heard.what = Heard::What::Joined;
    } else if (message.contains(QStringLiteral("gameover"))) {
        heard.what = Heard::What::GameOver;
    } else if (message.contains(TokenKey)) {
        token_ = message.value(TokenKey).toString();
        return false;
    } else if (message.contains(QStringLiteral("lost"))) {
        Fail("the gateway lost the session, or the server refused the player");
    } else {
        // So that a gateway that says more than this client knows is seen at once.
        Fail("a message from the gateway that the bench does not know: " + text.toByteArray());
    }
    return true;
}
