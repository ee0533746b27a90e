// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_socket.h"

#include "sockets.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PageSocket {

namespace {

// The room made free before each read, and the most that one read asks for.
constexpr qsizetype ReadChunk = 256 * 1024;

[[noreturn]] void Fail(const QByteArray& what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what.constData());
    std::exit(EXIT_FAILURE);
}

} // namespace

Connection::Connection(quint16 port) : fd_(Sockets::Connect(port))
{
    const QByteArray key = WsClient::NewKey();
    send(WsClient::Request("127.0.0.1:" + QByteArray::number(port), "/play", key));
    qsizetype end = -1;
    // Searches all that has come so far after each read, because the blank line that ends the head
    // may be split between two reads.
    while ((end = QByteArrayView(buffer_).first(end_).indexOf("\r\n\r\n")) < 0) {
        if (!receive(true))
            Fail("the connection closed before it became a WebSocket");
    }
    const QByteArray head = buffer_.first(end);
    if (!WsClient::Accepts(head, key))
        Fail("not a WebSocket: " + head.left(head.indexOf('\r')));
    // Skips the four bytes of the blank line. Frames that came in the same read as the head stay
    // in the buffer for next().
    start_ = end + 4;
}

Connection::~Connection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Connection::send(QByteArrayView wire)
{
    if (!Sockets::SendAll(fd_, wire.data(), size_t(wire.size())))
        Fail("the WebSocket's peer has gone");
}

bool Connection::receive(bool wait)
{
    // Growing may move the buffer, which is why a payload handed out earlier does not outlive this
    // call.
    if (buffer_.size() - end_ < ReadChunk)
        buffer_.resize(end_ + ReadChunk);
    const qsizetype got = Sockets::Receive(fd_, buffer_.data() + end_, ReadChunk, wait);
    // A negative result adds no bytes and still returns true; only 0 counts as closed.
    end_ += std::max<qsizetype>(got, 0);
    return got != 0;
}

bool Connection::next(Opcode& opcode, QByteArrayView& payload)
{
    for (;;) {
        const auto frame =
            WsClient::NextFrame(QByteArrayView(buffer_).sliced(start_, end_ - start_));
        if (!frame)
            return needMore();
        if (frame->masked)
            Fail("a masked frame from the server");
        if (frame->opcode == Opcode::Text && !frame->final)
            Fail("a text message in pieces, which no gateway here sends");
        opcode = frame->opcode;
        payload = frame->payload;
        // The frame is passed over before a ping is answered, and its payload stays readable
        // because nothing is moved until needMore(). A close frame is returned to the caller like
        // a text.
        start_ += frame->size;
        if (opcode == Opcode::Ping)
            send(WsClient::Frame(Opcode::Pong, payload));
        else if (opcode != Opcode::Pong)
            return true;
    }
}

void Connection::close()
{
    send(WsClient::Frame(Opcode::Close, {}));
    drop();
}

void Connection::drop()
{
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another descriptor.
    fd_ = -1;
}

// Keeps only the unfinished frame at the front of the buffer.
bool Connection::needMore()
{
    // With start_ 100 and end_ 130, the 30 bytes left move to the front and end_ becomes 30. The
    // ranges may overlap, hence memmove.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, size_t(end_ - start_));
        end_ -= start_;
        start_ = 0;
    }
    return false;
}

} // namespace PageSocket
