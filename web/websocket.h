// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"

#include <QByteArray>
#include <QByteArrayView>

// A WebSocket's frames (RFC 6455) as the gateway's side of one speaks them: a page's frames read
// where they were received, unmasked in place, and its own written unmasked straight into the
// queue that goes to the page. No extension is agreed, so no frame has a reserved bit set.
namespace WebSocket {

enum class Opcode : quint8 {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Why a side closes (RFC 6455 §7.4.1).
enum class CloseCode : quint16 {
    Normal = 1000,
    ProtocolError = 1002,
    InvalidData = 1007,
    TooBig = 1009,
};

// The longest payload of a control frame.
inline constexpr qsizetype MaxControlPayload = 125;

// UTF-8 (RFC 3629) judged as its bytes come, so that a text in fragments is refused at the first
// byte no UTF-8 holds there: an overlong form, a surrogate, or past U+10FFFF, whatever the cuts.
class Utf8
{
public:
    // False at the first byte that shows the text is not UTF-8; then it is not asked again.
    bool take(QByteArrayView bytes);
    // Whether what it took ends where a character does.
    bool isWhole() const { return needed_ == 0; }

private:
    // The bytes still to come of the character begun, and the range the next one must be in.
    quint8 needed_ = 0;
    quint8 low_ = 0x80;
    quint8 high_ = 0xBF;
};

// Whether a head's Sec-WebSocket-Key is one: sixteen bytes in base64.
bool IsKey(QByteArrayView key);
// The Sec-WebSocket-Accept that answers it.
QByteArray AcceptFor(QByteArrayView key);

// Cuts what a page sends into messages, whatever the chunks it arrives in: a whole message, its
// fragments joined, or a control frame, which may come between a message's fragments. Every frame
// must be masked, as a browser's are. A frame's length is checked against the bound before any
// byte of it is kept, so that it holds at most one message and a read. A text is judged UTF-8 as
// its bytes come, before its frame is whole; a close, on its code and its reason (RFC 6455 §7.4).
class Reader
{
public:
    enum class Status {
        NeedMore,  // nothing whole yet
        Message,   // a Text or Binary message, its fragments joined
        Control,   // a Close, Ping or Pong frame
        Violation, // not a client's frame, or a close with a code no peer sends; the connection
                   // must be failed
        TooBig,    // the message's payload would be longer than the bound
        NotUtf8,   // a text message, or a close's reason, that is not UTF-8
    };

    // maxMessage: the longest payload of a message, its fragments together.
    explicit Reader(qsizetype maxMessage);

    void append(QByteArrayView bytes);
    // Room for size more bytes at the end; commit() then keeps the count that was written there.
    char* space(qsizetype size);
    void commit(qsizetype size);
    // The payload, unmasked, points into the buffer and stays valid until next(), append() or
    // space() is next called. After Violation, TooBig or NotUtf8, it reads nothing more.
    Status next(Opcode& opcode, QByteArrayView& payload);
    // What it holds of what came and is not yet handed out: frames not yet whole, and the
    // fragments of a message not yet whole. Once next() says NeedMore, at most maxMessage and
    // MaxHeldBeyondMessage: a frame's head, or a control frame come between a message's fragments.
    qsizetype buffered() const { return joined_ + end_ - read_; }

    static constexpr qsizetype MaxHeldBeyondMessage = 2 + 4 + MaxControlPayload;

private:
    bool judgeMasked(const char* payload, qsizetype size);
    Status needMore();
    Status fail(Status status);

    qsizetype maxMessage_;
    // Bytes [start_, start_ + joined_) are the unmasked fragments of the message begun, [read_,
    // end_) the frames not yet read; what lies between is read and done with. The rest is room
    // for the next read.
    QByteArray buffer_;
    qsizetype start_ = 0;
    qsizetype joined_ = 0;
    qsizetype read_ = 0;
    qsizetype end_ = 0;
    bool inMessage_ = false;
    Opcode messageOpcode_ = Opcode::Text;
    Utf8 text_;                        // the text message begun, as far as it came
    qsizetype judged_ = 0;             // the bytes of the unfinished frame's payload judged so far
    Status failed_ = Status::NeedMore; // Violation, TooBig or NotUtf8, once it came
};

// Appends one whole frame, final and unmasked, as a server sends it.
void Write(Opcode opcode, QByteArrayView payload, Session::Wire::FrameQueue& out);
// A close frame's payload: the code, and a reason cut to fit the frame.
QByteArray ClosePayload(CloseCode code, QByteArrayView reason);

} // namespace WebSocket
