// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gateway.h"
#include "loopback_game.h"

#include <QJsonObject>
#include <QWebSocket>

#include <sstream>

// The server's own modules on an ephemeral port, the gateway in front of them on another, and
// browsers as WebSocket clients.
class GatewayTest : public LoopbackGame
{
protected:
    void SetUp() override;

    Gateway::Settings Defaults();
    void Start(const Gateway::Settings& settings);

    // A page on its WebSocket, and everything the gateway has said to it.
    struct Page
    {
        std::unique_ptr<QWebSocket> socket;
        QList<QJsonObject> received;
        int messages = 0; // WebSocket messages, each of one or more of received
        bool closed = false;

        QJsonObject last() const { return received.isEmpty() ? QJsonObject() : received.last(); }
        bool has(const char* key) const { return count(key) > 0; }
        int count(const char* key) const;
        // The last message with key.
        QJsonObject with(const char* key) const;
        void send(const QByteArray& json) { socket->sendTextMessage(QString::fromUtf8(json)); }
        void send(const char* key, const QString& value);
    };

    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    Page& Open(const QString& origin, const QString& path = QStringLiteral("/play"));
    // Joined with name, once the first board has come.
    Page& Enter(const QString& name);
    // A page that comes back with token, once it has its answer.
    Page& Return(const QString& token);
    static QString TokenOf(const Page& page);

    // The request with %1 made the gateway's port.
    QByteArray Request(const char* text) const;
    // All that came back until the gateway closed the connection, or until the answer's head
    // came where it keeps the connection open.
    QByteArray Get(const QByteArray& request, bool headOnly = false);

    std::unique_ptr<Gateway> gateway;
    quint16 port = 0;
    std::vector<std::unique_ptr<Page>> pages;
    // What the gateway notes, where the program writes it on standard error.
    std::ostringstream journal;
};
