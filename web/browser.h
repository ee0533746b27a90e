// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "player.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <memory>

// One browser on the page's WebSocket, and the player it is on the Velmar server. It joins with
// the name the page sends first and from then on passes the game both ways; the page names a
// cell, and the player builds the board from what it knows.
class Browser : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int silenceMs = 20'000; // as the session layer drops a silent peer
        int pingMs = 5'000;
    };
    // The longest message a page sends: a chat line as long as the desktop client takes, each of
    // its units escaped (\uXXXX), in its JSON.
    static constexpr qint64 MaxMessageBytes = 6 * MaxTypedChatLength + 16;

    // connection is the one socket runs on; the browser owns both.
    Browser(std::unique_ptr<QWebSocket> socket, QTcpSocket* connection, const QString& serverHost,
            quint16 serverPort, const Limits& limits, QObject* parent = nullptr);
    ~Browser() override;

    // Whether its player has a seat in the session: joined, and not yet ended.
    bool isSeated() const { return player_.isJoined(); }
    // What it holds of a message that has not come whole: the frames read so far and the part of
    // one that its connection has read.
    qint64 unfinishedBytes() const;
    // Gone at once, with what it holds.
    void abort();

signals:
    // Its socket is closed: the gateway may let it go.
    void closed();

private:
    void onMessage(const QString& text);
    void onFrame(const QString& frame, bool isLast);
    void apply(const Commands::Command& command);
    void sayLost();
    void send(const QString& text);
    void refuse();
    void end(QWebSocketProtocol::CloseCode code, const QString& reason);
    void checkSilence();

    std::unique_ptr<QWebSocket> socket_;
    QPointer<QTcpSocket> connection_; // Qt's WebSocket server lets it go once the peer has
    QString serverHost_;
    quint16 serverPort_;
    Limits limits_;
    Velmar::Player player_;
    QString name_;
    bool named_ = false;
    bool ending_ = false;
    qint64 framed_ = 0; // bytes of the frames of a message not yet whole
    QTimer ping_;
    qint64 lastHeard_ = 0;
};
