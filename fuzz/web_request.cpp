// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the gateway's request reader whatever a stranger might send, cut at a point the input
// chooses: the head must read the same whole as it does in two pieces, and every answer must be a
// well-formed response whose length is what it says, or the WebSocket handshake's answer to its
// key.
#include "answer.h"
#include "websocket.h"

#include <cstdlib>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

void CheckWellFormed(const Reply& reply, const Request::Head& head)
{
    // The handshake's answer has no body, and answers the key the head gave.
    if (reply.upgrade)
        return Check(head.status == Request::Head::Status::Whole && head.webSocketKey &&
                     reply.bytes.startsWith("HTTP/1.1 101 Switching Protocols\r\n") &&
                     reply.bytes.endsWith("\r\nSec-WebSocket-Accept: " +
                                          WebSocket::AcceptFor(*head.webSocketKey) + "\r\n\r\n"));
    const QByteArray& bytes = reply.bytes;
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    Check(bytes.startsWith("HTTP/1.1 ") && end > 0);
    const QByteArray fields = bytes.left(end);
    const qsizetype at = fields.indexOf("\r\nContent-Length: ");
    Check(at > 0);
    const qsizetype length = fields.mid(at + 18).split('\r').front().toLongLong();
    const qsizetype body = bytes.size() - end - 4;
    Check(body == length || (body == 0 && head.method == "HEAD"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const AllowedHosts hosts({QStringLiteral("velmar.example")}, [] {
        return QList<QHostAddress>{QHostAddress::LocalHost, QHostAddress::LocalHostIPv6};
    });
    if (size == 0)
        return 0;
    // The first byte says where the bytes were cut as they came.
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = qsizetype(data[0]) * bytes.size() / 255;

    const Request::Head whole = Request::Parse(bytes);
    const Request::Head first = Request::Parse(bytes.first(cut));
    Check(first.status == Request::Head::Status::Incomplete || first.status == whole.status);
    if (whole.status == Request::Head::Status::Whole) {
        Check(whole.size > 0 && whole.size <= std::min(bytes.size(), Request::MaxHeadSize));
        Check(cut < whole.size || first.size == whole.size);
        const Request::Head alone = Request::Parse(bytes.first(whole.size));
        Check(alone.size == whole.size && alone.target == whole.target &&
              alone.host == whole.host && alone.origin == whole.origin &&
              alone.upgrade == whole.upgrade && alone.webSocketKey == whole.webSocketKey &&
              alone.webSocketVersion == whole.webSocketVersion &&
              alone.connectionUpgrade == whole.connectionUpgrade);
    }
    if (whole.status != Request::Head::Status::Incomplete)
        CheckWellFormed(Answer(whole, hosts), whole);
    return 0;
}
