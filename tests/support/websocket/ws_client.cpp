// SPDX-License-Identifier: GPL-3.0-or-later
#include "ws_client.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtEndian>

#include <array>
#include <cstring>

namespace WsClient {

namespace {

constexpr quint8 Final = 0x80;
constexpr quint8 Masked = 0x80;
constexpr quint8 LengthIn16Bits = 126;
constexpr quint8 LengthIn64Bits = 127;
constexpr qsizetype MaskSize = 4;
constexpr QByteArrayView AcceptField = "sec-websocket-accept:";

// The value of the answer's Sec-WebSocket-Accept, whatever the case of its name.
QByteArrayView AcceptIn(QByteArrayView head)
{
    for (qsizetype at = 0; at < head.size();) {
        const qsizetype end = head.indexOf("\r\n", at);
        const QByteArrayView line = head.sliced(at, (end < 0 ? head.size() : end) - at);
        if (line.size() > AcceptField.size() &&
            line.first(AcceptField.size()).compare(AcceptField, Qt::CaseInsensitive) == 0)
            return line.sliced(AcceptField.size()).trimmed();
        at = end < 0 ? head.size() : end + 2;
    }
    return {};
}

} // namespace

QByteArray NewKey()
{
    std::array<quint32, 4> nonce{};
    QRandomGenerator::global()->fillRange(nonce.data(), nonce.size());
    return QByteArray(reinterpret_cast<const char*>(nonce.data()), sizeof nonce).toBase64();
}

QByteArray AcceptFor(QByteArrayView key)
{
    return QCryptographicHash::hash(key.toByteArray() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

QByteArray Request(QByteArrayView host, QByteArrayView path, QByteArrayView key)
{
    return "GET " + path.toByteArray() + " HTTP/1.1\r\nHost: " + host.toByteArray() +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
           key.toByteArray() + "\r\nSec-WebSocket-Version: 13\r\nOrigin: http://" +
           host.toByteArray() + "\r\n\r\n";
}

bool Accepts(QByteArrayView head, QByteArrayView key)
{
    return head.startsWith("HTTP/1.1 101 ") && AcceptIn(head) == AcceptFor(key);
}

QByteArray Frame(Opcode opcode, QByteArrayView payload, bool final, quint32 mask, qint64 claimed)
{
    const auto length = quint64(claimed < 0 ? payload.size() : claimed);
    const qsizetype lengthSize = length < LengthIn16Bits ? 0 : length <= 0xFFFF ? 2 : 8;
    const qsizetype head = 2 + lengthSize + MaskSize;
    QByteArray frame(head + payload.size(), Qt::Uninitialized);
    auto* at = reinterpret_cast<uchar*>(frame.data());
    at[0] = (final ? Final : 0) | quint8(opcode);
    if (lengthSize == 0) {
        at[1] = Masked | quint8(length);
    } else if (lengthSize == 2) {
        at[1] = Masked | LengthIn16Bits;
        qToBigEndian(quint16(length), at + 2);
    } else {
        at[1] = Masked | LengthIn64Bits;
        qToBigEndian(length, at + 2);
    }
    uchar* const key = at + head - MaskSize;
    qToBigEndian(mask, key);
    if (!payload.isEmpty())
        std::memcpy(at + head, payload.data(), size_t(payload.size()));
    // A mask of zeros costs the sender nothing, as the bench needs; the server unmasks all alike.
    for (qsizetype i = 0; mask != 0 && i < payload.size(); ++i)
        at[head + i] ^= key[i % MaskSize];
    return frame;
}

std::optional<Incoming> NextFrame(QByteArrayView bytes)
{
    const qsizetype available = bytes.size();
    if (available < 2)
        return std::nullopt;
    const auto* at = reinterpret_cast<const uchar*>(bytes.data());
    const quint8 shortLength = at[1] & ~Masked;
    const qsizetype lengthSize = shortLength == LengthIn64Bits   ? 8
                                 : shortLength == LengthIn16Bits ? 2
                                                                 : 0;
    const bool masked = (at[1] & Masked) != 0;
    const qsizetype head = 2 + lengthSize + (masked ? MaskSize : 0);
    if (available < head)
        return std::nullopt;
    const quint64 length = lengthSize == 8   ? qFromBigEndian<quint64>(at + 2)
                           : lengthSize == 2 ? qFromBigEndian<quint16>(at + 2)
                                             : shortLength;
    if (quint64(available - head) < length)
        return std::nullopt;
    return Incoming{(at[0] & Final) != 0, masked, Opcode(at[0] & 0x0F),
                    bytes.sliced(head, qsizetype(length)), head + qsizetype(length)};
}

} // namespace WsClient
