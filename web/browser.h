// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "request.h"
#include "session.h"
#include "stream.h"
#include "websocket.h"

#include <QHostAddress>

#include <memory>

// One connection to the gateway, on a stream (stream.h): first its request's head, then, where
// the head asked for the page's WebSocket, the page on it. It reads what the page sends, in the
// order the page may send it, says what it is told, and goes when the page falls silent or stops
// taking what is sent. The head is read into the buffer that the WebSocket's frames are read
// from next. What it plays, it plays through the seat that the gateway gives it (seat.h).
class Browser : public QObject, private Session::Stream::Handler
{
    Q_OBJECT

public:
    struct Limits
    {
        // As the session layer drops a silent peer, and keeps one alive.
        int silenceMs = Session::Timings{}.silenceMs;
        int pingMs = Session::Timings{}.keepAliveMs;
        // What may wait to be sent to a page that does not take it: a few of the longest
        // messages, a page come back included.
        qint64 unsentBytes = 4 * 1024 * 1024;
        // A connection has this long to send its request's head, as a web server's header
        // timeout, and a WebSocket this long after it to name itself or its seat.
        int headMs = 10'000;
        int nameMs = 5'000;
    };
    // The longest message a page sends: a chat line as long as the desktop client takes, each of
    // its units escaped (\uXXXX), in its JSON.
    static constexpr qint64 MaxMessageBytes = 6 * Messages::MaxTypedChatLength + 16;

    enum class Stage {
        Head,    // its request's head is awaited
        Unnamed, // a WebSocket whose first message, a name or a token, is awaited
        Introduced,
        Replying, // its head has its answer, which goes out before the connection closes
        Gone,     // closed, or closing without a word more
    };

    // fd: a connection just accepted from from, which the browser owns from now on.
    Browser(int fd, const QHostAddress& from, const Limits& limits, QObject* parent = nullptr);
    ~Browser() override;

    Stage stage() const { return stage_; }
    // It holds its descriptor still.
    bool isConnected() const
    {
        return stream_ && stream_->phase() != Session::Stream::Phase::Closed;
    }
    const QHostAddress& from() const { return from_; }
    // The head asked for what is not the WebSocket, or may not have it: this answer, and then
    // the connection goes.
    void reply(QByteArrayView answer);
    // Says the handshake's answer, and reads what came after the head as the page's frames.
    void upgrade(QByteArrayView answer);

    // Whether it plays on a seat that has its place in the session.
    bool isSeated() const { return seated_; }
    void setSeated(bool seated) { seated_ = seated; }
    // What it holds of messages that have not come whole.
    qint64 unfinishedBytes() const
    {
        return stage_ == Stage::Unnamed || stage_ == Stage::Introduced ? reader_.buffered() : 0;
    }
    // The page's address as a phone on the network reaches it (Reply::page), for its invites.
    const QByteArray& page() const { return page_; }
    void setPage(const QByteArray& page) { page_ = page; }
    // What waits to go out to the page.
    qint64 unsentBytes() const { return unsent_.size() + (stream_ ? stream_->unsent() : 0); }

    // Goes out with whatever else the page is told in this wake-up: one WebSocket message of
    // them all, a line each, in UTF-8. Dropped, as a lost connection is, once more than the bound
    // waits to go out.
    void send(QByteArrayView text);
    // Its last words have been said: it closes once they have gone out.
    void end();
    // Gone at once, with what it holds.
    void abort();

signals:
    // Its request's head has come whole: the gateway answers it with reply() or upgrade().
    void requested(const Request::Head& head);
    // The page's first message, once: a name to join with (and in tables mode where), or a seat's
    // token to come back to.
    void named(const Commands::Join& join);
    void resuming(const QString& token);
    void moved(int cell);
    void chatted(const QString& text);
    // It sent what no page sends; it is closing.
    void broke();
    // A read left part of a message held.
    void holding();
    // Its connection is closed.
    void closed();

private:
    char* space(qsizetype size) override { return reader_.space(size); }
    bool received(qsizetype size) override;
    void compose() override;
    void idle() override;
    void ended(Session::Result reason) override;
    bool readHead();
    bool handleFrames();
    void handle(WebSocket::Opcode opcode, QByteArrayView payload);
    void onMessage(QByteArrayView text);
    void apply(const Commands::Command& command);
    void refuse(WebSocket::CloseCode code = WebSocket::CloseCode::ProtocolError);
    void closeWith(WebSocket::CloseCode code, QByteArrayView reason);
    void say(WebSocket::Opcode opcode, QByteArrayView payload);

    QHostAddress from_;
    Limits limits_;
    WebSocket::Reader reader_{MaxMessageBytes};
    std::shared_ptr<Session::Stream> stream_;
    QByteArray unsent_; // said in this wake-up, a line each
    Stage stage_ = Stage::Head;
    bool seated_ = false;
    bool ending_ = false; // it has said its close, or will say nothing more
    QByteArray page_;
};
