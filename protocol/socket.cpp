// SPDX-License-Identifier: GPL-3.0-or-later
#include "socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace Session::Socket {

namespace {

// One write hands the kernel at most this many blocks of the queue: more than a socket takes.
constexpr int WritePieces = 64;

} // namespace

bool Prepare(int fd)
{
    const int on = 1;
    // Read first so that O_NONBLOCK joins the flags already set; setting it alone would clear the
    // others.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

qsizetype Receive(int fd, char* into, qsizetype size)
{
    ssize_t got = 0;
    do
        got = ::recv(fd, into, size_t(size), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    // recv gives 0 once the peer has closed; turning that into -1 leaves 0 free to mean that
    // nothing is waiting. A size of 0 would come out as -1 too.
    return got > 0 ? got : -1;
}

qsizetype Send(int fd, Wire::FrameQueue& queue)
{
    qsizetype taken = 0;
    while (!queue.isEmpty()) {
        iovec pieces[WritePieces];
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = size_t(queue.pieces(pieces, WritePieces));
        // With MSG_NOSIGNAL a closed peer gives EPIPE, and so -1, instead of a SIGPIPE that would
        // end the process.
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (sent < 0)
            return -1;
        // After a short write the rest stays queued and the next round offers it again.
        queue.pop(sent);
        taken += sent;
    }
    return taken;
}

} // namespace Session::Socket
