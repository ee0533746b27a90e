// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_server.h"

#include "link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Session {

// Here rather than in session.cpp, as CreateClient is beside the client's: the root knows neither.
std::unique_ptr<Server> Root::CreateServer()
{
    return std::make_unique<Server>();
}

Server::Server() : listener_([this](int fd, const sockaddr_storage&) { admit(fd); }) {}

Server::~Server()
{
    Close();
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

Result Server::Host(const ApplicationDescription& description, const Address& address)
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
    if (const int error =
            listener_.listen(*address.port(), address.hostname().value_or(QString()).toLatin1());
        error != 0)
        return error == EADDRINUSE ? Result::PortInUse : Result::NetworkError;
    description_ = description;
    ownPlayerId_ = nextPlayerId();
    if (handler_)
        handler_->CreatePlayer(ownPlayerId_);
    return Result::Ok;
}

quint16 Server::Port() const
{
    return listener_.port();
}

Result Server::GetClientInfo(qint32 playerId, PlayerInfo& info) const
{
    AssertOwnThread(this);
    if (playerId == ownPlayerId_ && ownPlayerId_ != 0) {
        info = {};
        return Result::Ok;
    }
    const auto player = findPlayer(playerId);
    if (player == players_.end())
        return Result::InvalidPlayer;
    info = player->info;
    return Result::Ok;
}

Result Server::SendTo(qint32 playerId, QByteArrayView data)
{
    AssertOwnThread(this);
    if (!listener_.isListening())
        return Result::NotReady;
    if (data.size() > MaxMessageSize)
        return Result::InvalidParameter;
    if (playerId == AllPlayers) {
        for (const Player& player : players_)
            player.link->send(Wire::Kind::Data, data);
        return Result::Ok;
    }
    if (playerId == ownPlayerId_)
        return Result::Ok; // no loopback
    const auto player = findPlayer(playerId);
    if (player == players_.end())
        return Result::InvalidPlayer;
    return player->link->send(Wire::Kind::Data, data) ? Result::Ok : Result::ConnectionLost;
}

Result Server::CancelAsyncOperation()
{
    AssertOwnThread(this);
    // Sends complete as soon as they are queued, so nothing is ever outstanding.
    return Result::Ok;
}

Result Server::Close()
{
    AssertOwnThread(this);
    listener_.close();
    for (const Player& player : players_)
        player.link->close();
    for (auto& link : waiting_)
        link->close();
    players_.clear();
    waiting_.clear();
    ownPlayerId_ = 0;
    return Result::Ok;
}

void Server::admit(int fd)
{
    if (waiting_.size() >= MaxWaiting) {
        ::close(fd);
        return;
    }
    auto link = Link::Create(
        fd, this, timings_,
        [this](Link& link, Wire::Kind kind, QByteArrayView body) { onFrame(link, kind, body); },
        [this](Link& link, Result reason) { onClosed(link, reason); });
    if (link)
        waiting_.push_back(std::move(link));
}

void Server::onFrame(Link& link, Wire::Kind kind, QByteArrayView body)
{
    if (link.playerId() == 0) {
        if (kind == Wire::Kind::Connect)
            onHello(link, body);
        else
            link.drop(Result::ProtocolViolation);
        return;
    }
    switch (kind) {
    case Wire::Kind::Data:
        if (handler_)
            handler_->Receive(body, link.playerId());
        break;
    case Wire::Kind::KeepAlive:
        break;
    default:
        link.drop(Result::ProtocolViolation);
    }
}

void Server::onHello(Link& link, QByteArrayView body)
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
    joining->setPlayerId(id);
    players_.push_back({joining, {hello.infoFlags, hello.name}});
    joining->send(Wire::Kind::Accept, Wire::EncodeInt(id));
    joining->startLiveness();
    if (handler_)
        handler_->CreatePlayer(id);
}

void Server::onClosed(Link& link, Result)
{
    std::erase_if(waiting_, [&link](const auto& each) { return each.get() == &link; });
    const auto player = findPlayer(link.playerId()); // no player has the id 0 of a waiting link
    if (player == players_.end())
        return;
    players_.erase(player);
    if (handler_)
        handler_->DestroyPlayer(link.playerId());
}

std::vector<Server::Player>::const_iterator Server::findPlayer(qint32 id) const
{
    return std::find_if(players_.begin(), players_.end(),
                        [id](const Player& player) { return player.link->playerId() == id; });
}

qint32 Server::nextPlayerId()
{
    // Counted unsigned so that it wraps instead of overflowing; 0 is never an id.
    if (qint32(++lastPlayerId_) == AllPlayers)
        ++lastPlayerId_;
    return qint32(lastPlayerId_);
}

} // namespace Session
