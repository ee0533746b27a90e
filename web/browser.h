// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "session.h"
#include "websocket.h"

#include <QHostAddress>
#include <QTimer>

class QSocketNotifier;

// One page on its WebSocket: it reads what the page sends, in the order the page may send it,
// says what it is told, and goes when the page falls silent or stops taking what is sent. It reads
// and writes the descriptor itself, as the session's links do, so that a read of many messages is
// one system call and each message is handled where it was read. What it plays, it plays through
// the seat that the gateway gives it (seat.h).
class Browser : public QObject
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
    };
    // The longest message a page sends: a chat line as long as the desktop client takes, each of
    // its units escaped (\uXXXX), in its JSON.
    static constexpr qint64 MaxMessageBytes = 6 * Messages::MaxTypedChatLength + 16;

    // fd: a connection whose head asked for the page's WebSocket, which the browser owns from now
    // on.
    Browser(int fd, const Limits& limits, QObject* parent = nullptr);
    ~Browser() override;
    // Says the handshake's answer, and reads what came after the head as though it came next.
    void start(QByteArrayView answer, QByteArrayView early);

    // Whether it plays on a seat that has its place in the session.
    bool isSeated() const { return seated_; }
    void setSeated(bool seated) { seated_ = seated; }
    // What it holds of messages that have not come whole.
    qint64 unfinishedBytes() const { return reader_.buffered(); }
    // Where its page came from, for what it may ask of the tables.
    QHostAddress peer() const;
    // The page's address as a phone on the network reaches it (Reply::page), for its invites.
    const QByteArray& page() const { return page_; }
    void setPage(const QByteArray& page) { page_ = page; }
    // What waits to go out to the page.
    qint64 unsentBytes() const { return unsent_.size() + out_.size(); }

    // Goes out with whatever else the page is told before the loop turns again: one WebSocket
    // message of them all, a line each, in UTF-8. Dropped, as a lost connection is, once more than
    // the bound waits to go out.
    void send(QByteArrayView text);
    // Its last words have been said: it closes once they have gone out.
    void end();
    // Gone at once, with what it holds.
    void abort();

signals:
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
    void readSome();
    bool readOnce();
    bool handleFrames();
    void handle(WebSocket::Opcode opcode, QByteArrayView payload);
    void onMessage(QByteArrayView text);
    void apply(const Commands::Command& command);
    void refuse(WebSocket::CloseCode code = WebSocket::CloseCode::ProtocolError);
    void closeWith(WebSocket::CloseCode code, QByteArrayView reason);
    void flush();
    void write();
    void checkSilence();
    void release();

    int fd_;
    QSocketNotifier* readable_;
    QSocketNotifier* writable_; // enabled only while the kernel holds back bytes
    Limits limits_;
    WebSocket::Reader reader_{MaxMessageBytes};
    Session::Wire::FrameQueue out_; // frames not yet taken by the kernel
    QByteArray unsent_;             // said in this turn of the loop, a line each
    bool introduced_ = false;       // its first message has come
    bool seated_ = false;
    bool ending_ = false;  // it has said its close, or will say nothing more
    bool closing_ = false; // the close is agreed: it goes once what it holds has gone out
    bool heard_ = false;   // a whole frame came in this read
    QTimer ping_;
    qint64 lastHeard_ = 0;
    QByteArray page_;
};
