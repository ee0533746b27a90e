// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The client's side of a WebSocket (RFC 6455) as a browser speaks it, for the tests and the
// benchmarks alike: the opening handshake and its check, masked frames out, and the server's
// frames cut from what came. It knows nothing of the gateway, so that it holds the gateway to
// the RFC rather than to itself.
namespace WsClient {

enum class Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Sixteen random bytes in base64, as a browser makes its Sec-WebSocket-Key.
QByteArray NewKey();
// The Sec-WebSocket-Accept a server must answer key with (§4.2.2).
QByteArray AcceptFor(QByteArrayView key);
// The upgrade request a page loaded from http://host makes for path.
QByteArray Request(QByteArrayView host, QByteArrayView path, QByteArrayView key);
// Whether an answer's head, up to its blank line, switches to a WebSocket for key.
bool Accepts(QByteArrayView head, QByteArrayView key);

// One frame as a browser sends it, masked with mask (zeros leave the payload as written);
// claimed: a length field that says more or less than is sent, -1 for the payload's own.
QByteArray Frame(Opcode opcode, QByteArrayView payload, bool final = true, quint32 mask = 0,
                 qint64 claimed = -1);

// A frame that came whole; payload points into the bytes it was cut from, as sent (a masked
// one, which no server may send, stays masked).
struct Incoming
{
    bool final = true;
    bool masked = false;
    Opcode opcode = Opcode::Continuation;
    QByteArrayView payload;
    qsizetype size = 0; // the whole frame's, head included
};

// The frame at the front of bytes, once it is whole.
std::optional<Incoming> NextFrame(QByteArrayView bytes);

} // namespace WsClient
