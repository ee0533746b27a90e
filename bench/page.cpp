// SPDX-License-Identifier: GPL-3.0-or-later
#include "page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using WsClient::Opcode;

// A chat message is read where it lies, since a flood of them is what the chat measures; the
// log's rule may start the page's log again before a line.
constexpr QByteArrayView ChatStart = R"({"chat":")";
constexpr QByteArrayView ChatEnd = R"("})";
constexpr QByteArrayView ClearedChatEnd = R"(","clear":true})";

[[noreturn]] void Fail(const QByteArray& what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what.constData());
    std::exit(EXIT_FAILURE);
}

QByteArray Say(const QJsonObject& message)
{
    return WsClient::Frame(Opcode::Text, QJsonDocument(message).toJson(QJsonDocument::Compact));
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

void ReadBoard(const QJsonObject& message, Heard& heard)
{
    heard.what = Heard::What::Board;
    heard.board = ReadCells(message.value(QStringLiteral("board")).toArray());
    heard.mine = message.value(QStringLiteral("yourTurn")).toBool();
}

// The line where it lies, when the message is one that holds nothing but a line.
std::optional<QByteArrayView> ChatText(QByteArrayView text)
{
    if (!text.startsWith(ChatStart))
        return std::nullopt;
    for (const QByteArrayView end : {ChatEnd, ClearedChatEnd}) {
        if (text.endsWith(end))
            return text.sliced(ChatStart.size(), text.size() - ChatStart.size() - end.size());
    }
    return std::nullopt;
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

// Each line is cut where it lies; the next message is asked for once the last is read whole, so
// that the buffer stays as it was until then.
bool Page::next(Heard& heard)
{
    for (;;) {
        while (!unread_.isEmpty()) {
            const qsizetype end = unread_.indexOf('\n');
            const QByteArrayView said = end < 0 ? unread_ : unread_.first(end);
            unread_ = end < 0 ? QByteArrayView() : unread_.sliced(end + 1);
            if (read(said, heard))
                return true;
        }
        Opcode opcode;
        if (!socket_->next(opcode, unread_))
            return false;
        if (opcode != Opcode::Text)
            Fail("the gateway sent what is not a page's message");
    }
}

QByteArray Page::resume() const
{
    return Say({{QStringLiteral("resume"), token_}});
}

void Page::open()
{
    unread_ = {};
    socket_ = std::make_unique<PageSocket::Connection>(port_);
}

void Page::close()
{
    socket_->close();
}

void Page::drop()
{
    socket_->drop();
}

// False for what the client does not act on. Whatever ends the seat for this page ends the run,
// with the message, as does a message the client does not know, so that a gateway that says more
// than this client knows is seen at once.
bool Page::read(QByteArrayView text, Heard& heard)
{
    if (const std::optional<QByteArrayView> line = ChatText(text)) {
        heard = ChatLine(*line, 1);
        return true;
    }
    const QJsonObject message = QJsonDocument::fromJson(text.toByteArray()).object();
    if (message.contains(QStringLiteral("board"))) {
        ReadBoard(message, heard);
    } else if (message.contains(QStringLiteral("resumed"))) {
        // The seat comes back whole: its board is the first that the new WebSocket brings.
        ReadBoard(message.value(QStringLiteral("resumed")).toObject(), heard);
    } else if (message.contains(QStringLiteral("players"))) {
        heard.what = Heard::What::Players;
        heard.players = int(message.value(QStringLiteral("players")).toArray().size());
    } else if (message.contains(QStringLiteral("connected"))) {
        heard.what = Heard::What::Joined;
        token_ = message.value(QStringLiteral("token")).toString();
    } else if (message.contains(QStringLiteral("gameover"))) {
        heard.what = Heard::What::GameOver;
    } else if (message.contains(QStringLiteral("chat"))) {
        // A line that the log could not hold; no line of the bench's is that long.
        Fail("a line that no chatter sent: " + text.toByteArray());
    } else {
        Fail("the gateway says: " + text.toByteArray());
    }
    return true;
}
