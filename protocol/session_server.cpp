// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_server.h"

#include <algorithm>

namespace Session {

Server::Server()
{
    connect(&listener_, &QTcpServer::newConnection, this, &Server::acceptConnections);
    connect(&sweeper_, &QTimer::timeout, this, &Server::sweep);
}

Server::~Server()
{
    Close(0);
}

Result Server::RegisterMessageHandler(DirectPlay8Event* handler)
{
    AssertOwnThread(this);
    if (!handler)
        return Result::InvalidParameter;
    handler_ = handler;
    return Result::Ok;
}

Result Server::UnRegisterMessageHandler()
{
    AssertOwnThread(this);
    handler_ = nullptr;
    return Result::Ok;
}

Result Server::Host(const ApplicationDescription& description, const Address& address, quint32)
{
    AssertOwnThread(this);
    if (listener_.isListening())
        return Result::AlreadyActive;
    if (!address.hasProvider())
        return Result::BadServiceProvider;
    if (!address.port())
        return Result::InvalidAddress;
    if (description.guid.isNull())
        return Result::InvalidParameter;
    // Any: one dual-stack listener for IPv4 and IPv6.
    if (!listener_.listen(QHostAddress::Any, *address.port()))
        return listener_.serverError() == QAbstractSocket::AddressInUseError ? Result::PortInUse
                                                                             : Result::NetworkError;
    description_ = description;
    sweeper_.start(Link::SweepInterval(timings_));
    ownPlayerId_ = nextPlayerId();
    if (handler_)
        handler_->CreatePlayer(ownPlayerId_);
    return Result::Ok;
}

Result Server::GetClientInfo(qint32 playerId, PlayerInfo& info, quint32) const
{
    AssertOwnThread(this);
    if (playerId == ownPlayerId_ && ownPlayerId_ != 0) {
        info = {};
        return Result::Ok;
    }
    const auto player = players_.find(playerId);
    if (player == players_.end())
        return Result::InvalidPlayer;
    info = player->second.info;
    return Result::Ok;
}

Result Server::SendTo(qint32 playerId, const QByteArray& data, int, quint32)
{
    AssertOwnThread(this);
    if (!listener_.isListening())
        return Result::NotReady;
    if (data.size() > MaxMessageSize)
        return Result::InvalidParameter;
    if (playerId == AllPlayers) {
        for (auto& [id, player] : players_)
            player.link->send(Wire::Kind::Data, data);
        return Result::Ok;
    }
    if (playerId == ownPlayerId_)
        return Result::Ok; // no loopback
    const auto player = players_.find(playerId);
    if (player == players_.end())
        return Result::InvalidPlayer;
    return player->second.link->send(Wire::Kind::Data, data) ? Result::Ok : Result::ConnectionLost;
}

Result Server::CancelAsyncOperation(qint32, quint32)
{
    AssertOwnThread(this);
    // Sends complete as soon as they are queued, so nothing is ever outstanding.
    return Result::Ok;
}

Result Server::Close(quint32)
{
    AssertOwnThread(this);
    sweeper_.stop();
    listener_.close();
    for (auto& [id, player] : players_)
        player.link->close();
    for (auto& link : waiting_)
        link->close();
    players_.clear();
    waiting_.clear();
    ownPlayerId_ = 0;
    return Result::Ok;
}

void Server::acceptConnections()
{
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        if (waiting_.size() >= MaxWaiting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        waiting_.push_back(Link::Create(
            socket, this, timings_,
            [this](Link& link, Wire::Kind kind, const QByteArray& body) {
                onFrame(link, kind, body);
            },
            [this](Link& link, Result reason) { onClosed(link, reason); }));
    }
}

std::map<qint32, Server::Player>::iterator Server::findPlayer(const Link& link)
{
    return std::find_if(players_.begin(), players_.end(),
                        [&link](const auto& entry) { return entry.second.link.get() == &link; });
}

void Server::onFrame(Link& link, Wire::Kind kind, const QByteArray& body)
{
    const auto player = findPlayer(link);
    if (player == players_.end()) {
        if (kind == Wire::Kind::Connect)
            onHello(link, body);
        else
            link.drop(Result::ProtocolViolation);
        return;
    }
    switch (kind) {
    case Wire::Kind::Data:
        if (handler_)
            handler_->Receive(body, player->first);
        break;
    case Wire::Kind::KeepAlive:
        break;
    default:
        link.drop(Result::ProtocolViolation);
    }
}

void Server::onHello(Link& link, const QByteArray& body)
{
    const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                      [&link](const auto& each) { return each.get() == &link; });
    if (waiting == waiting_.end())
        return;
    const std::shared_ptr<Link> joining = *waiting;
    waiting_.erase(waiting);

    Wire::Hello hello;
    const auto check = Wire::DecodeConnect(body, hello);
    if (check == Wire::HelloCheck::TooShort) {
        joining->drop(Result::ProtocolViolation);
        return;
    }
    const auto refuse = [&joining](Wire::RejectReason reason) {
        joining->send(Wire::Kind::Reject, Wire::EncodeInt(qint32(reason)));
        joining->close();
    };
    if (check == Wire::HelloCheck::BadMagicOrVersion)
        return refuse(Wire::RejectReason::BadHello);
    if (hello.guid != description_.guid)
        return refuse(Wire::RejectReason::ApplicationDiffers);
    const qsizetype players = qsizetype(players_.size()) + 1; // the host's own player counts
    if (description_.maxPlayers > 0 && players >= description_.maxPlayers)
        return refuse(Wire::RejectReason::SessionFull);

    const qint32 id = nextPlayerId();
    players_.emplace(id, Player{joining, {hello.infoFlags, hello.name}});
    joining->send(Wire::Kind::Accept, Wire::EncodeInt(id));
    joining->startLiveness();
    if (handler_)
        handler_->CreatePlayer(id);
}

void Server::onClosed(Link& link, Result)
{
    std::erase_if(waiting_, [&link](const auto& each) { return each.get() == &link; });
    const auto player = findPlayer(link);
    if (player == players_.end())
        return;
    const qint32 id = player->first;
    players_.erase(player);
    if (handler_)
        handler_->DestroyPlayer(id);
}

void Server::sweep()
{
    const qint64 now = Link::Now();
    std::erase_if(waiting_, [this, now](const auto& link) {
        if (now - link->openedAt() < timings_.handshakeMs)
            return false;
        link->drop(Result::TimedOut);
        return true;
    });
    for (auto& [id, player] : players_)
        player.link->tick(now);
}

qint32 Server::nextPlayerId()
{
    // Counted unsigned so that it wraps instead of overflowing; 0 is never an id.
    if (qint32(++lastPlayerId_) == AllPlayers)
        ++lastPlayerId_;
    return qint32(lastPlayerId_);
}

} // namespace Session
