// SPDX-License-Identifier: GPL-3.0-or-later
#include "websocket.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace WebSocket {

namespace {

constexpr quint8 Final = 0x80;
constexpr quint8 Reserved = 0x70;
constexpr quint8 OpcodeBits = 0x0F;
constexpr quint8 Masked = 0x80;
constexpr quint8 ShortLength = 0x7F;
constexpr quint8 Length16 = 126;
constexpr quint8 Length64 = 127;
constexpr qsizetype MaskSize = 4;

constexpr QByteArrayView AcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool IsControl(quint8 opcode)
{
    return (opcode & 0x8) != 0;
}

bool IsKnown(quint8 opcode)
{
    return opcode <= quint8(Opcode::Binary) ||
           (opcode >= quint8(Opcode::Close) && opcode <= quint8(Opcode::Pong));
}

// What the first two bytes of a frame already rule out, before its length is read.
bool IsClientFrame(quint8 first, quint8 second, bool inMessage)
{
    const quint8 opcode = first & OpcodeBits;
    const quint8 length = second & ShortLength;
    if ((first & Reserved) != 0 || !IsKnown(opcode) || (second & Masked) == 0)
        return false;
    if (IsControl(opcode))
        return (first & Final) != 0 && length <= MaxControlPayload &&
               !(opcode == quint8(Opcode::Close) && length == 1);
    // A message's first frame starts one; its continuations need one begun.
    return (opcode == quint8(Opcode::Continuation)) == inMessage;
}

// The codes a peer may close with (RFC 6455 §7.4): those defined, IANA's up to 1014, and those
// of libraries and applications. 1005, 1006 and 1015 stand for no close and are never sent.
bool IsSentCode(quint16 code)
{
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// The hot path: a chat line is a frame of its own, thousands to a read, so eight bytes at a time.
// Writes to at or below from, so it also moves a fragment down to join the one before it.
void Unmask(const char* key, const char* from, char* to, qsizetype size)
{
    std::array<char, MaskSize> mask;
    std::memcpy(mask.data(), key, MaskSize); // the move may overwrite the key
    quint32 half;
    std::memcpy(&half, mask.data(), MaskSize);
    const quint64 word = quint64(half) << 32 | half;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 bytes;
        std::memcpy(&bytes, from + i, 8);
        bytes ^= word;
        std::memcpy(to + i, &bytes, 8);
    }
    for (; i < size; ++i)
        to[i] = char(from[i] ^ mask[size_t(i % MaskSize)]);
}

} // namespace

bool IsKey(QByteArrayView key)
{
    // Decoded and encoded again, so that only the one spelling of sixteen bytes passes.
    const QByteArray bytes = QByteArray::fromBase64(key.toByteArray());
    return key.size() == 24 && bytes.size() == 16 && bytes.toBase64() == key;
}

QByteArray AcceptFor(QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key);
    hash.addData(AcceptGuid);
    return hash.result().toBase64();
}

bool Utf8::take(QByteArrayView bytes)
{
    const auto* at = reinterpret_cast<const quint8*>(bytes.data());
    const quint8* end = at + bytes.size();
    while (at < end) {
        // What a page says is mostly ASCII: eight bytes at a time between characters.
        for (quint64 word; needed_ == 0 && end - at >= 8; at += 8) {
            std::memcpy(&word, at, 8);
            if ((word & 0x8080808080808080) != 0)
                break;
        }
        if (at == end)
            break;
        const quint8 byte = *at++;
        if (needed_ > 0) {
            if (byte < low_ || byte > high_)
                return false;
            --needed_;
            low_ = 0x80;
            high_ = 0xBF;
        } else if (byte >= 0x80) {
            // C0 and C1 begin only overlong forms, F5 to FF only what lies past U+10FFFF.
            if (byte < 0xC2 || byte > 0xF4)
                return false;
            needed_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
            // The second byte rules out the overlong forms of E0 and F0, the surrogates of ED and
            // what lies past U+10FFFF after F4.
            low_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
            high_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
        }
    }
    return true;
}

Reader::Reader(qsizetype maxMessage) : maxMessage_(maxMessage) {}

void Reader::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::memcpy(space(bytes.size()), bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

char* Reader::space(qsizetype size)
{
    if (buffer_.size() - end_ < size)
        buffer_.resize(end_ + size);
    return buffer_.data() + end_;
}

void Reader::commit(qsizetype size)
{
    if (failed_ == Status::NeedMore)
        end_ += size;
}

Reader::Status Reader::next(Opcode& opcode, QByteArrayView& payload)
{
    while (failed_ == Status::NeedMore) {
        char* at = buffer_.data() + read_;
        const qsizetype available = end_ - read_;
        if (available < 2)
            return needMore();
        const quint8 first = quint8(at[0]);
        const quint8 code = first & OpcodeBits;
        if (!IsClientFrame(first, quint8(at[1]), inMessage_))
            return fail(Status::Violation);

        quint64 length = quint8(at[1]) & ShortLength;
        qsizetype head = 2 + MaskSize;
        if (length == Length16) {
            if (available < 4)
                return needMore();
            length = qFromBigEndian<quint16>(at + 2);
            head += 2;
        } else if (length == Length64) {
            if (available < 10)
                return needMore();
            length = qFromBigEndian<quint64>(at + 2);
            if (length >> 63 != 0)
                return fail(Status::Violation);
            head += 8;
        }
        // Decided on the length alone: not a byte of a message too long is kept.
        if (!IsControl(code) && length > quint64(maxMessage_ - joined_))
            return fail(Status::TooBig);
        char* data = at + head;
        const bool text = code == quint8(Opcode::Text) ||
                          (code == quint8(Opcode::Continuation) && messageOpcode_ == Opcode::Text);
        if (available - head < qsizetype(length)) {
            if (text && !judgeMasked(data, available - head))
                return fail(Status::NotUtf8);
            return needMore();
        }

        read_ += head + qsizetype(length);
        if (IsControl(code)) {
            Unmask(data - MaskSize, data, data, qsizetype(length));
            opcode = Opcode(code);
            payload = QByteArrayView(data, qsizetype(length));
            if (opcode == Opcode::Close && length >= 2) {
                if (!IsSentCode(qFromBigEndian<quint16>(data)))
                    return fail(Status::Violation);
                if (Utf8 reason; !reason.take(payload.sliced(2)) || !reason.isWhole())
                    return fail(Status::NotUtf8);
            }
            if (!inMessage_)
                start_ = read_;
            return Status::Control;
        }
        const bool whole = (first & Final) != 0;
        // A message in one frame stays where it came; a fragment follows the one before it.
        char* to = whole && !inMessage_ ? data : buffer_.data() + start_ + joined_;
        Unmask(data - MaskSize, data, to, qsizetype(length));
        if (text && !text_.take(QByteArrayView(to, qsizetype(length)).sliced(judged_)))
            return fail(Status::NotUtf8);
        judged_ = 0;
        if (!inMessage_)
            messageOpcode_ = Opcode(code);
        if (!whole) {
            inMessage_ = true;
            joined_ += qsizetype(length);
            continue;
        }
        if (text && !text_.isWhole())
            return fail(Status::NotUtf8);
        opcode = messageOpcode_;
        payload = QByteArrayView(to - joined_, joined_ + qsizetype(length));
        inMessage_ = false;
        joined_ = 0;
        start_ = read_;
        return Status::Message;
    }
    return failed_;
}

// What came of a text's frame not yet whole, unmasked beside it a piece at a time: the frame itself
// is unmasked only once whole, where it goes.
bool Reader::judgeMasked(const char* payload, qsizetype size)
{
    std::array<char, 256> plain;
    std::array<char, MaskSize> key;
    while (judged_ < size) {
        for (qsizetype i = 0; i < MaskSize; ++i)
            key[size_t(i)] = payload[(judged_ + i) % MaskSize - MaskSize];
        const qsizetype piece = std::min(size - judged_, qsizetype(plain.size()));
        Unmask(key.data(), payload + judged_, plain.data(), piece);
        if (!text_.take(QByteArrayView(plain.data(), piece)))
            return false;
        judged_ += piece;
    }
    return true;
}

// Keeps only the fragments joined and the unfinished frame, from the buffer's start, so that it
// never holds more than a message, a frame and a read.
Reader::Status Reader::needMore()
{
    char* buffer = buffer_.data();
    if (start_ > 0 && joined_ > 0)
        std::memmove(buffer, buffer + start_, size_t(joined_));
    const qsizetype rest = end_ - read_;
    if (read_ != joined_ && rest > 0)
        std::memmove(buffer + joined_, buffer + read_, size_t(rest));
    start_ = 0;
    read_ = joined_;
    end_ = joined_ + rest;
    return Status::NeedMore;
}

Reader::Status Reader::fail(Status status)
{
    failed_ = status;
    buffer_ = QByteArray();
    start_ = joined_ = read_ = end_ = judged_ = 0;
    inMessage_ = false;
    text_ = {};
    return status;
}

void Write(Opcode opcode, QByteArrayView payload, Session::Wire::FrameQueue& out)
{
    char head[10];
    qsizetype size = 2;
    head[0] = char(Final | quint8(opcode));
    if (payload.size() < Length16) {
        head[1] = char(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        head[1] = char(Length16);
        qToBigEndian(quint16(payload.size()), head + 2);
        size += 2;
    } else {
        head[1] = char(Length64);
        qToBigEndian(quint64(payload.size()), head + 2);
        size += 8;
    }
    out.append(QByteArrayView(head, size));
    out.append(payload);
}

QByteArray ClosePayload(CloseCode code, QByteArrayView reason)
{
    qsizetype size = std::min(reason.size(), MaxControlPayload - 2);
    // Cut inside a character, the whole character is left out: its later bytes are 10xxxxxx.
    if (size < reason.size())
        while (size > 0 && (quint8(reason[size]) & 0xC0) == 0x80)
            --size;
    QByteArray payload(2 + size, Qt::Uninitialized);
    qToBigEndian(quint16(code), payload.data());
    if (size > 0)
        std::memcpy(payload.data() + 2, reason.data(), size_t(size));
    return payload;
}

} // namespace WebSocket
