// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"

#include <QTimer>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace Session {

class Link;

// Hosts a session: accepts clients that say the right hello, gives each a player id, and carries
// messages between them and the host.
class Server : public QObject
{
public:
    static constexpr int MaxWaiting = 16; // connections that have not yet said hello
    // Then the seated players get their turn, however many more are knocking.
    static constexpr int AcceptsPerWakeUp = 16;

    Server();
    ~Server() override;

    Result RegisterMessageHandler(DirectPlay8Event* handler);
    Result UnRegisterMessageHandler();
    Result Host(const ApplicationDescription& description, const Address& address, quint32 flags);
    Result GetClientInfo(qint32 playerId, PlayerInfo& info, quint32 flags) const;
    Result SendTo(qint32 playerId, QByteArrayView data, int timeoutMs, quint32 flags);
    Result CancelAsyncOperation(qint32 handle, quint32 flags);
    Result Close(quint32 flags);

    void SetTimings(const Timings& timings) { timings_ = timings; }
    // The port actually listened on: what an ephemeral port turned into; 0 when not hosting.
    quint16 Port() const;

private:
    struct Player
    {
        std::shared_ptr<Link> link; // which knows the player's id
        PlayerInfo info;
    };

    // On every address, or on the one at (an IPv4 or IPv6 address's text) when not empty.
    Result listen(quint16 port, const QString& at);
    void acceptConnections();
    void acceptFailed(int error);
    void onFrame(Link& link, Wire::Kind kind, QByteArrayView body);
    void onHello(Link& link, QByteArrayView body);
    void onClosed(Link& link, Result reason);
    void sweep();
    std::vector<Player>::const_iterator findPlayer(qint32 id) const;
    qint32 nextPlayerId();

    DirectPlay8Event* handler_ = nullptr;
    Timings timings_;
    ApplicationDescription description_;
    int listener_ = -1;
    QSocketNotifier* acceptor_ = nullptr;
    QTimer acceptPause_;
    QTimer sweeper_;
    quint32 lastPlayerId_ = 0;
    qint32 ownPlayerId_ = 0;
    std::vector<std::shared_ptr<Link>> waiting_;
    std::vector<Player> players_; // in the order they joined, which is the order sends go out
};

} // namespace Session
