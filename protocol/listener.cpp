// SPDX-License-Identifier: GPL-3.0-or-later
#include "listener.h"

#include "session.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <netinet/in.h>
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
// (text of that family; else EAFNOSUPPORT), or -1 with errno set. An IPv6 one is dual-stack, IPv4
// clients arriving as mapped addresses; where the system will not mix the two it fails as where
// there is no IPv6 at all, so that the caller listens on IPv4 rather than on a socket that would
// silently refuse every IPv4 client.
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

// Out of descriptors or memory: the connection stays queued and the listener stays readable.
bool IsShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Listener::Listener(Accepted accepted, QObject* parent)
    : QObject(parent), accepted_(std::move(accepted))
{
    rest_.setSingleShot(true);
    rest_.setInterval(AcceptPauseMs);
    connect(&rest_, &QTimer::timeout, this, [this] {
        if (acceptor_)
            acceptor_->setEnabled(true);
    });
}

Listener::~Listener()
{
    close();
}

int Listener::listen(quint16 port, const QByteArray& at)
{
    if (fd_ >= 0)
        return EALREADY;
    int fd = OpenListener(AF_INET6, port, at);
    // A system without IPv6, or without dual-stack sockets, or an IPv4 address to listen at.
    if (fd < 0 && errno == EAFNOSUPPORT)
        fd = OpenListener(AF_INET, port, at);
    if (fd < 0)
        return errno;
    fd_ = fd;
    acceptor_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(acceptor_, &QSocketNotifier::activated, this, &Listener::acceptConnections);
    return 0;
}

void Listener::close()
{
    rest_.stop();
    if (fd_ < 0)
        return;
    acceptor_->setEnabled(false);
    std::exchange(acceptor_, nullptr)->deleteLater();
    ::close(std::exchange(fd_, -1));
}

quint16 Listener::port() const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// A failure of the connection being accepted alone (accept(2)) leaves the next to be taken at
// once; asking again while out of descriptors or memory would only fail again and again.
void Listener::acceptConnections()
{
    for (int accepted = 0; accepted < AcceptsPerWakeUp && fd_ >= 0; ++accepted) {
        sockaddr_storage from{};
        socklen_t size = sizeof from;
        const int fd =
            ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted_(fd, from);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else if (IsShortage(errno)) {
            acceptor_->setEnabled(false);
            rest_.start();
            return;
        }
    }
}

} // namespace Session
