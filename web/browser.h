// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "session.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <memory>

// One page on its WebSocket: it reads what the page sends, in the order the page may send it,
// says what it is told, and goes when the page falls silent or stops taking what is sent. What it
// plays, it plays through the seat that the gateway gives it (seat.h).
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

    // connection is the one socket runs on; the browser owns both.
    Browser(std::unique_ptr<QWebSocket> socket, QTcpSocket* connection, const Limits& limits,
            QObject* parent = nullptr);
    ~Browser() override;

    // Whether it plays on a seat that has its place in the session.
    bool isSeated() const { return seated_; }
    void setSeated(bool seated) { seated_ = seated; }
    // What it holds of a message that has not come whole: the frames read so far and the part of
    // one that its connection has read.
    qint64 unfinishedBytes() const;
    // What waits to go out to the page.
    qint64 unsentBytes() const;

    // Goes out with whatever else the page is told before the loop turns again: one WebSocket
    // message of them all, a line each. Dropped, as a lost connection is, once more than the
    // bound waits to go out.
    void send(const QString& text);
    // Its last words have been said: it closes once they have gone out.
    void end();
    // Gone at once, with what it holds.
    void abort();

signals:
    // The page's first message, once: a name to join with, or a seat's token to come back to.
    void named(const QString& name);
    void resuming(const QString& token);
    void moved(int cell);
    void chatted(const QString& text);
    // It sent what no page sends; it is closing.
    void broke();
    // Its socket is closed.
    void closed();

private:
    void flush();
    void onMessage(const QString& text);
    void onFrame(const QString& frame, bool isLast);
    void apply(const Commands::Command& command);
    void refuse();
    void checkSilence();

    std::unique_ptr<QWebSocket> socket_;
    QPointer<QTcpSocket> connection_; // Qt's WebSocket server lets it go once the peer has
    Limits limits_;
    bool introduced_ = false; // its first message has come
    bool seated_ = false;
    bool ending_ = false;
    qint64 framed_ = 0; // bytes of the frames of a message not yet whole
    QString unsent_;    // said in this turn of the loop, a line each
    QTimer ping_;
    qint64 lastHeard_ = 0;
};
