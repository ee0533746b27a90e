// SPDX-License-Identifier: GPL-3.0-or-later
#include "sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace Sockets {

namespace {

// Sixty seconds and no microseconds, set by Connect as the receive timeout.
constexpr timeval Patience{60, 0};

// perror describes the current errno, so this has to follow the failed call directly.
[[noreturn]] void Fail(const char* what)
{
    std::perror(what);
    std::exit(EXIT_FAILURE);
}

sockaddr_in Loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Without this, Nagle's algorithm may hold a small write back until earlier data is acknowledged,
// which would distort the timing of single moves. Hands the descriptor back so that callers can
// return it directly.
int NoDelay(int fd)
{
    const int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        Fail("TCP_NODELAY");
    return fd;
}

int TryConnect(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return NoDelay(fd);
    close(fd);
    return -1;
}

} // namespace

int Listen(quint16 port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a fresh process bind the port while connections of the one before it still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0)
        Fail("listen");
    return fd;
}

int Accept(int listener)
{
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        Fail("accept");
    return NoDelay(fd);
}

int Connect(quint16 port)
{
    const int fd = TryConnect(port);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &Patience, sizeof Patience) != 0)
        Fail("connect");
    return fd;
}

// send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a closed peer an error, and so false, where a SIGPIPE would end the program.
bool SendAll(int fd, const void* bytes, size_t size)
{
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t sent = send(fd, at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += sent;
        size -= size_t(sent);
    }
    return true;
}

qsizetype Receive(int fd, char* into, qsizetype size, bool wait)
{
    for (;;) {
        const ssize_t got = recv(fd, into, size_t(size), wait ? 0 : MSG_DONTWAIT);
        if (got >= 0)
            return got;
        if (errno == EINTR)
            continue;
        // EAGAIN has two meanings here: without wait, nothing has come yet; with wait, the receive
        // timeout has run out.
        if (errno == EAGAIN && !wait)
            return -1;
        if (errno == EAGAIN)
            Fail("the peer went quiet");
        return 0; // reset: gone as well
    }
}

} // namespace Sockets
