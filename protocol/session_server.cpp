// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_server.h"

#include "link.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Session {

namespace {

// Closes fd, and says why with -1 and errno.
int Abandon(int fd, int error)
{
    ::close(fd);
    errno = error;
    return -1;
}

// A listening socket on every local address of the family, or on the one address at when given
// (text of that family; else EAFNOSUPPORT), or -1 with errno set. An IPv6 one is
// dual-stack, IPv4 clients arriving as mapped addresses; where the system will not mix the two it
// fails as where there is no IPv6 at all, so that the caller listens on IPv4 rather than on a
// socket that would silently refuse every IPv4 client.
int OpenListener(int family, quint16 port, const QByteArray& at)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1, off = 0;
    // Without it, a server started again soon after the last one could not take the port.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return Abandon(fd, errno);
    sockaddr_in6 any6{};
    sockaddr_in any4{};
    const sockaddr* any = nullptr;
    socklen_t size = 0;
    if (family == AF_INET6) {
        if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0)
            return Abandon(fd, EAFNOSUPPORT);
        any6.sin6_family = AF_INET6;
        any6.sin6_port = htons(port);
        any6.sin6_addr = in6addr_any;
        if (!at.isEmpty() && ::inet_pton(AF_INET6, at.constData(), &any6.sin6_addr) != 1)
            return Abandon(fd, EAFNOSUPPORT);
        any = reinterpret_cast<const sockaddr*>(&any6);
        size = sizeof any6;
    } else {
        any4.sin_family = AF_INET;
        any4.sin_port = htons(port);
        any4.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!at.isEmpty() && ::inet_pton(AF_INET, at.constData(), &any4.sin_addr) != 1)
            return Abandon(fd, EADDRNOTAVAIL);
        any = reinterpret_cast<const sockaddr*>(&any4);
        size = sizeof any4;
    }
    if (::bind(fd, any, size) != 0 || ::listen(fd, SOMAXCONN) != 0)
        return Abandon(fd, errno);
    return fd;
}

quint16 BoundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

} // namespace

Server::Server()
{
    acceptPause_.setSingleShot(true);
    connect(&acceptPause_, &QTimer::timeout, this, [this] { acceptor_->setEnabled(true); });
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
    if (listener_ >= 0)
        return Result::AlreadyActive;
    if (!address.hasProvider())
        return Result::BadServiceProvider;
    if (!address.port())
        return Result::InvalidAddress;
    if (description.guid.isNull())
        return Result::InvalidParameter;
    if (const Result listening = listen(*address.port(), address.hostname().value_or(QString()));
        listening != Result::Ok)
        return listening;
    description_ = description;
    Link::StartSweeping(sweeper_, timings_);
    ownPlayerId_ = nextPlayerId();
    if (handler_)
        handler_->CreatePlayer(ownPlayerId_);
    return Result::Ok;
}

Result Server::listen(quint16 port, const QString& at)
{
    const QByteArray address = at.toLatin1();
    int fd = OpenListener(AF_INET6, port, address);
    // A system without IPv6, or without dual-stack sockets, or an IPv4 address to listen at.
    if (fd < 0 && errno == EAFNOSUPPORT)
        fd = OpenListener(AF_INET, port, address);
    if (fd < 0)
        return errno == EADDRINUSE ? Result::PortInUse : Result::NetworkError;
    listener_ = fd;
    acceptor_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &Server::acceptConnections);
    return Result::Ok;
}

quint16 Server::Port() const
{
    return listener_ >= 0 ? BoundPort(listener_) : 0;
}

Result Server::GetClientInfo(qint32 playerId, PlayerInfo& info, quint32) const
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

Result Server::SendTo(qint32 playerId, QByteArrayView data, int, quint32)
{
    AssertOwnThread(this);
    if (listener_ < 0)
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
    acceptPause_.stop();
    if (listener_ >= 0) {
        acceptor_->setEnabled(false);
        std::exchange(acceptor_, nullptr)->deleteLater();
        ::close(std::exchange(listener_, -1));
    }
    for (const Player& player : players_)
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
    for (int accepted = 0; accepted < AcceptsPerWakeUp; ++accepted) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return acceptFailed(errno);
        if (waiting_.size() >= MaxWaiting) {
            ::close(fd);
            continue;
        }
        auto link = Link::Create(
            fd, this, timings_,
            [this](Link& link, Wire::Kind kind, QByteArrayView body) { onFrame(link, kind, body); },
            [this](Link& link, Result reason) { onClosed(link, reason); });
        if (!link)
            continue;
        link->readOnlyWhileItsFramesAreTaken();
        waiting_.push_back(std::move(link));
    }
}

// Nothing queued, or a connection that went before it was taken: the notifier says when there is
// more. Out of descriptors or memory, the connection stays queued and the listener stays
// readable, so the listener rests instead of failing on it at every turn of the loop.
void Server::acceptFailed(int error)
{
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        acceptor_->setEnabled(false);
        acceptPause_.start(AcceptPauseMs);
    }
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

void Server::sweep()
{
    const qint64 now = Now();
    std::erase_if(waiting_, [this, now](const auto& link) {
        if (now - link->openedAt() < timings_.handshakeMs)
            return false;
        link->drop(Result::TimedOut);
        return true;
    });
    for (const Player& player : players_)
        player.link->tick(now);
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
