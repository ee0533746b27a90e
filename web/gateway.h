// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser.h"
#include "constants.h"
#include "hosts.h"
#include "journal.h"
#include "listener.h"
#include "seat.h"
#include "session_server.h"
#include "tables.h"

#include <iostream>
#include <memory>
#include <vector>

struct Reply;

// Velmar_Web: serves the page, and makes each browser on its WebSocket a player on the server,
// whose seat it holds for a while when the page goes.
class Gateway : public QObject
{
public:
    // What the gateway holds at the most. Beyond each, the oldest of the address that holds the
    // most such goes, so that one address cannot keep another out.
    struct Bounds
    {
        int requests = 32; // connections whose request has not come whole
        int sockets = 256; // all connections; fewer where the descriptor limit is lower
        // Browsers without a seat (no name yet, or not yet joined): as many as the server lets
        // wait for their hello.
        int unseated = Session::Server::MaxWaiting;
        qint64 unfinishedBytes = 4 * 1024 * 1024; // of messages not yet whole, all browsers
    };
    struct Settings
    {
        QString serverHost = QStringLiteral("127.0.0.1");
        quint16 serverPort = Velmar::Port;
        Browser::Limits browser;
        Bounds bounds;
        // Names besides this machine's that requests may give as their host (--allow-host).
        QStringList allowedHosts;
        // How long a seat waits for its page to come back (--hold); 0 for not at all.
        int holdMs = 120'000;
        // Where joins, leaves and the like are noted; nowhere when null (--quiet).
        std::ostream* journal = &std::cerr;
        // The address listened on (--listen): every one unless given.
        QHostAddress listen = QHostAddress::Any;
        // Tables mode (--tables): each game on a table server of its own, not on the server above.
        Tables::Settings tables;
    };

    explicit Gateway(const Settings& settings, QObject* parent = nullptr);

    // On the address of its settings, by default every one, IPv4 and IPv6; the port listened on,
    // or 0 when it is taken.
    quint16 listen(quint16 port);

    // What all browsers hold of messages that have not come whole.
    qint64 unfinishedBytes() const;
    // What waits to go out to all browsers.
    qint64 unsentBytes() const;

private:
    void admit(int fd, const QHostAddress& from);
    void answer(Browser* browser, const Request::Head& head);
    void makeRoom(Browser::Stage stage, int bound);
    void seat(Browser* browser, const Commands::Join& join);
    void resume(Browser* browser, const QString& token);
    void remove(Browser* browser);
    void removeSeat(Seat* seat);
    void boundUnfinished(Browser* reading);
    int unseated() const;
    // Each counts for one connection and may hold two descriptors: a browser's own and its
    // seat's, or a seat's whose page is away.
    int connections() const;

    Settings settings_;
    Journal journal_;
    AllowedHosts hosts_;
    std::unique_ptr<Tables> tables_; // in tables mode
    int socketBound_;
    int unseatedBound_;
    Session::Listener listener_;
    std::vector<std::unique_ptr<Browser>> browsers_; // in the order they came, heads included
    std::vector<std::unique_ptr<Seat>> seats_;       // let go before the browsers
};
