// SPDX-License-Identifier: GPL-3.0-or-later
// The floor: the relay's rules on one thread with epoll and non-blocking sockets, each read's
// frames handled where they were read and one send per player for all a read gives him.
// Usage: bench_raw_relay PORT; it says "ready", serves two players, once, and runs until ended.
#include "relays.h"
#include "sockets.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace {

using Session::Wire::FrameReader;

// One player's socket with its input and its unsent output. Read appends to the output of either
// player through HandleAll, Flush drains it, and what a socket won't take stays here until epoll
// reports it writable.
struct Connection
{
    int fd = -1;
    FrameReader reader;
    QByteArray out; // from sent on
    qsizetype sent = 0;
    // Mirrors whether EPOLLOUT is in the socket's epoll mask, so Flush calls epoll_ctl only when
    // that changes.
    bool watchingOut = false;
};

std::array<Connection, Relays::Players> Connections;
int Poller = -1;
int Accepted = 0;
// Players are tagged 0 and 1 by their place in Connections, so 2 is free for the listener.
constexpr quint32 ListenerTag = Relays::Players;

// Without EPOLLET the events are level-triggered: bytes left unread are reported by the next wait,
// so Read can make do with one recv.
void Watch(int fd, quint32 tag, int operation, bool writable = false)
{
    epoll_event event{};
    event.events = quint32(EPOLLIN) | (writable ? quint32(EPOLLOUT) : 0U);
    event.data.u32 = tag;
    epoll_ctl(Poller, operation, fd, &event);
}

void Flush(int player)
{
    Connection& to = Connections[size_t(player)];
    while (to.sent < to.out.size()) {
        const ssize_t sent = send(to.fd, to.out.constData() + to.sent,
                                  size_t(to.out.size() - to.sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0)
            break;
        to.sent += sent;
    }
    const bool held = to.sent < to.out.size();
    if (!held) {
        // Unlike clear(), resize(0) keeps the buffer for the next frames.
        to.out.resize(0);
        to.sent = 0;
    }
    // If 100 of 300 bytes went out, EPOLLOUT is asked for; once the rest has gone it is dropped
    // again, or an idle writable socket would end every epoll_wait at once.
    if (held != to.watchingOut) {
        to.watchingOut = held;
        Watch(to.fd, quint32(player), EPOLL_CTL_MOD, held);
    }
}

// False once the player has left.
bool Read(int player)
{
    Connection& from = Connections[size_t(player)];
    constexpr qsizetype Chunk = 64 * 1024;
    const ssize_t got = recv(from.fd, from.reader.space(Chunk), size_t(Chunk), 0);
    if (got < 0 && errno == EAGAIN)
        return true;
    if (got <= 0)
        return false;
    from.reader.commit(got);
    // The callback only appends; sending waits until the whole read is handled, so ten frames in
    // one read cost a player one send if his socket takes them all.
    Relays::HandleAll(player, from.reader, [](int to, QByteArrayView bytes) {
        Connections[size_t(to)].out.append(bytes);
    });
    for (int to = 0; to < Relays::Players; ++to) {
        if (!Connections[size_t(to)].out.isEmpty())
            Flush(to);
    }
    return true;
}

// The order of arrival decides the player number, which is both the index in Connections and the
// epoll tag. The listener closes after the second player, so Accepted can't run past the array.
void Accept(int listener)
{
    Connection& connection = Connections[size_t(Accepted)];
    connection.fd = Sockets::Accept(listener);
    // Read's recv passes no flags and relies on this to return EAGAIN instead of blocking the only
    // thread.
    fcntl(connection.fd, F_SETFL, fcntl(connection.fd, F_GETFL) | O_NONBLOCK);
    Watch(connection.fd, quint32(Accepted++), EPOLL_CTL_ADD);
    if (Accepted == Relays::Players) {
        epoll_ctl(Poller, EPOLL_CTL_DEL, listener, nullptr);
        close(listener);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int listener = Sockets::Listen(quint16(argc > 1 ? std::atoi(argv[1]) : 0));
    Poller = epoll_create1(EPOLL_CLOEXEC);
    Watch(listener, ListenerTag, EPOLL_CTL_ADD);
    Relays::SayReady();
    for (;;) {
        std::array<epoll_event, Relays::Players + 1> events;
        const int ready = epoll_wait(Poller, events.data(), int(events.size()), -1);
        // An interrupted wait returns -1, which skips this loop and waits again.
        for (int i = 0; i < ready; ++i) {
            const int player = int(events[size_t(i)].data.u32);
            if (events[size_t(i)].data.u32 == ListenerTag) {
                Accept(listener);
                continue;
            }
            if (events[size_t(i)].events & EPOLLOUT)
                Flush(player);
            // EPOLLHUP and EPOLLERR come unasked and go to Read, whose recv tells the end. A
            // socket left in epoll after that would be reported without pause.
            if ((events[size_t(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && !Read(player))
                epoll_ctl(Poller, EPOLL_CTL_DEL, Connections[size_t(player)].fd, nullptr);
        }
    }
}
