// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "player.h"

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
    // connection is the one socket runs on; the browser owns both.
    Browser(std::unique_ptr<QWebSocket> socket, QTcpSocket* connection, const QString& serverHost,
            quint16 serverPort, const Limits& limits, QObject* parent = nullptr);
    ~Browser() override;

    // Whether its player has a seat in the session: joined, and not yet ended.
    bool isSeated() const { return player_.isJoined(); }

signals:
    // Its socket is closed: the gateway may let it go.
    void closed();

private:
    void onMessage(const QString& text);
    void apply(const Commands::Command& command);
    void sayLost();
    void send(const QString& text);
    void refuse();
    void end(QWebSocketProtocol::CloseCode code, const QString& reason);
    void checkSilence();

    std::unique_ptr<QWebSocket> socket_;
    QString serverHost_;
    quint16 serverPort_;
    Limits limits_;
    Velmar::Player player_;
    QString name_;
    bool named_ = false;
    bool ending_ = false;
    QTimer ping_;
    qint64 lastHeard_ = 0;
};
