// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser.h"
#include "constants.h"
#include "hosts.h"

#include <QTcpServer>
#include <QWebSocketServer>

#include <memory>
#include <vector>

// Velmar_Web: serves the page, and makes each browser on its WebSocket a player on the server.
class Gateway : public QObject
{
public:
    struct Settings
    {
        QString serverHost = QStringLiteral("127.0.0.1");
        quint16 serverPort = Velmar::Port;
        Browser::Limits limits;
        // Names besides this machine's that requests may give as their host (--allow-host).
        QStringList allowedHosts;
    };
    // Browsers that have not yet sent their name, as the session bounds those without a hello.
    static constexpr int MaxWaiting = 16;
    static constexpr quint16 DefaultPort = 4080;

    explicit Gateway(const Settings& settings, QObject* parent = nullptr);

    // On every address, IPv4 and IPv6; the port listened on, or 0 when it is taken.
    quint16 listen(quint16 port);

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    void acceptWebSockets();
    bool admits(const QWebSocket& socket) const;

    Settings settings_;
    AllowedHosts hosts_;
    QTcpServer listener_;
    QWebSocketServer webSockets_;
    std::vector<std::unique_ptr<Browser>> browsers_;
};
