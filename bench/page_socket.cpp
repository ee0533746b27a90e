// SPDX-License-Identifier: GPL-3.0-or-later
#include "page_socket.h"

#include "sockets.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace PageSocket {

namespace {

// The free space receive() makes sure of before it reads, and the most it asks for in one read.
constexpr qsizetype ReadChunk = 256 * 1024;
constexpr quint8 Final = 0x80;
constexpr quint8 Masked = 0x80;
// The 7-bit length field holds 0 to 125 by itself; 126 and 127 say instead that a big-endian
// length of 2 or 8 bytes follows.
constexpr quint8 LengthIn16Bits = 126;
constexpr quint8 LengthIn64Bits = 127;
constexpr qsizetype MaskSize = 4;

[[noreturn]] void Fail(const QByteArray& what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what.constData());
    std::exit(EXIT_FAILURE);
}

// Sixteen random bytes in base64, as the handshake demands; the constructor looks for the value
// derived from them in the answer.
QByteArray Key()
{
    std::array<quint32, 4> nonce;
    QRandomGenerator::global()->fillRange(nonce.data(), nonce.size());
    return QByteArray(reinterpret_cast<const char*>(nonce.data()), sizeof nonce).toBase64();
}

} // namespace

QByteArray Frame(Opcode opcode, QByteArrayView payload)
{
    const auto size = quint64(payload.size());
    // A payload of 125 bytes has a head of 6 bytes with its mask, one of 126 to 65 535 bytes a
    // head of 8, and a longer one a head of 14.
    const qsizetype lengthSize = size < LengthIn16Bits ? 0 : size <= 0xFFFF ? 2 : 8;
    const qsizetype head = 2 + lengthSize + MaskSize;
    QByteArray frame(head + payload.size(), '\0'); // the mask's bytes stay zero
    auto* at = reinterpret_cast<uchar*>(frame.data());
    at[0] = Final | quint8(opcode);
    if (lengthSize == 0) {
        at[1] = Masked | quint8(size);
    } else if (lengthSize == 2) {
        at[1] = Masked | LengthIn16Bits;
        qToBigEndian(quint16(size), at + 2);
    } else {
        at[1] = Masked | LengthIn64Bits;
        qToBigEndian(size, at + 2);
    }
    // An empty payload may have a null pointer, which memcpy must not be given even for no bytes.
    if (size > 0)
        std::memcpy(at + head, payload.data(), size_t(size));
    return frame;
}

Connection::Connection(quint16 port) : fd_(Sockets::Connect(port))
{
    const QByteArray key = Key();
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    send("GET /play HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
         "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" + host + "\r\n\r\n");
    qsizetype end = -1;
    // The search stops at end_, since what lies beyond is room not yet filled. Nothing is there on
    // the first pass, so it begins with a read.
    while ((end = QByteArrayView(buffer_).first(end_).indexOf("\r\n\r\n")) < 0) {
        if (!receive(true))
            Fail("the connection closed before it became a WebSocket");
    }
    const QByteArray head = buffer_.first(end);
    const QByteArray accept = WebSocket::AcceptFor(key);
    if (!head.startsWith("HTTP/1.1 101 ") || !head.contains(accept))
        Fail("not a WebSocket: " + head.left(head.indexOf('\r')));
    // The read that brought the head may have brought frames too; they stay in the buffer for
    // next().
    start_ = end + 4;
}

Connection::~Connection()
{
    // drop() leaves -1 behind, so that the descriptor is not closed twice.
    if (fd_ >= 0)
        ::close(fd_);
}

void Connection::send(QByteArrayView wire)
{
    if (!Sockets::SendAll(fd_, wire.data(), size_t(wire.size())))
        Fail("the WebSocket's peer has gone");
}

// Growing the buffer may move it, which is why a payload from next() does not outlive this call.
bool Connection::receive(bool wait)
{
    if (buffer_.size() - end_ < ReadChunk)
        buffer_.resize(end_ + ReadChunk);
    const qsizetype got = Sockets::Receive(fd_, buffer_.data() + end_, ReadChunk, wait);
    // A negative result adds no bytes and still counts as open; only 0 says that the peer has
    // closed.
    end_ += std::max<qsizetype>(got, 0);
    return got != 0;
}

bool Connection::next(Opcode& opcode, QByteArrayView& payload)
{
    for (;;) {
        const qsizetype available = end_ - start_;
        const auto* at = reinterpret_cast<const uchar*>(buffer_.constData() + start_);
        if (available < 2)
            return needMore();
        if (at[1] & Masked)
            Fail("a masked frame from the server");
        const quint8 shortLength = at[1] & ~Masked;
        const qsizetype head = shortLength == LengthIn64Bits   ? 10
                               : shortLength == LengthIn16Bits ? 4
                                                               : 2;
        if (available < head)
            return needMore();
        const quint64 length = head == 10  ? qFromBigEndian<quint64>(at + 2)
                               : head == 4 ? qFromBigEndian<quint16>(at + 2)
                                           : shortLength;
        // With a payload of 300 bytes the second byte is 126 and the head 4 bytes, so the frame
        // waits until 304 bytes are there. The length stays unsigned here and is narrowed only
        // once that many bytes have come.
        if (quint64(available - head) < length)
            return needMore();
        opcode = Opcode(at[0] & 0x0F);
        if (opcode == Opcode::Text && !(at[0] & Final))
            Fail("a text message in pieces, which no gateway here sends");
        payload = QByteArrayView(reinterpret_cast<const char*>(at) + head, qsizetype(length));
        // Moving on before the pong is sent is harmless to the payload, since send() does not
        // touch the buffer. A close frame goes to the caller like any message.
        start_ += head + qsizetype(length);
        if (opcode == Opcode::Ping)
            send(Frame(Opcode::Pong, payload));
        else if (opcode != Opcode::Pong)
            return true;
    }
}

void Connection::close()
{
    // The peer's own close frame is not waited for.
    send(Frame(Opcode::Close, {}));
    drop();
}

void Connection::drop()
{
    ::close(fd_);
    fd_ = -1;
}

// Keeps only the unfinished frame at the front of the buffer.
bool Connection::needMore()
{
    // With start_ at 900 and end_ at 1 000, the last 100 bytes move to the front and end_ becomes
    // 100. This overwrites payloads handed out before. Without it the buffer would grow with all
    // that ever came.
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, size_t(end_ - start_));
        end_ -= start_;
        start_ = 0;
    }
    // Always false, so that next() can return it as its own answer.
    return false;
}

} // namespace PageSocket
