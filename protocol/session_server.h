// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listener.h"
#include "session.h"

#include <memory>
#include <vector>

namespace Session {

class Link;

// Hosts a session: accepts clients that say the right hello, gives each a player id, and carries
// messages between them and the host.
class Server : public QObject
{
public:
    static constexpr int MaxWaiting = 16; // connections that have not yet said hello

    Server();
    ~Server() override;

    Result RegisterMessageHandler(DirectPlay8Event* handler);
    Result UnRegisterMessageHandler();
    Result Host(const ApplicationDescription& description, const Address& address);
    Result GetClientInfo(qint32 playerId, PlayerInfo& info) const;
    Result SendTo(qint32 playerId, QByteArrayView data);
    Result CancelAsyncOperation();
    Result Close();

    void SetTimings(const Timings& timings) { timings_ = timings; }
    // The port actually listened on: what an ephemeral port turned into; 0 when not hosting.
    quint16 Port() const;

private:
    struct Player
    {
        std::shared_ptr<Link> link; // which knows the player's id
        PlayerInfo info;
    };

    void admit(int fd);
    void onFrame(Link& link, Wire::Kind kind, QByteArrayView body);
    void onHello(Link& link, QByteArrayView body);
    void onClosed(Link& link, Result reason);
    std::vector<Player>::const_iterator findPlayer(qint32 id) const;
    qint32 nextPlayerId();

    DirectPlay8Event* handler_ = nullptr;
    Timings timings_;
    ApplicationDescription description_;
    Listener listener_;
    quint32 lastPlayerId_ = 0;
    qint32 ownPlayerId_ = 0;
    std::vector<std::shared_ptr<Link>> waiting_;
    std::vector<Player> players_; // in the order they joined, which is the order sends go out
};

} // namespace Session
