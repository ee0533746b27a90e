// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "message.h"

#include <cstring>

namespace Session::Wire {

namespace {

constexpr char Magic[4] = {'V', 'L', 'M', 'R'};

} // namespace

// Written straight into place: a relayed chat line costs one such call for each reader.
void EncodeFrame(Kind kind, QByteArrayView body, QByteArray& out)
{
    const qsizetype at = out.size();
    out.resize(at + HeaderSize + body.size()); // grows the capacity geometrically
    char* frame = out.data() + at;
    qToLittleEndian(quint32(body.size() + 1), frame);
    frame[LengthFieldSize] = char(kind);
    if (!body.isEmpty())
        std::memcpy(frame + HeaderSize, body.data(), size_t(body.size()));
}

QByteArray EncodeFrame(Kind kind, QByteArrayView body)
{
    QByteArray frame;
    frame.reserve(HeaderSize + body.size());
    EncodeFrame(kind, body, frame);
    return frame;
}

void FrameReader::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::memcpy(space(bytes.size()), bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

char* FrameReader::space(qsizetype size)
{
    if (buffer_.size() - end_ < size)
        buffer_.resize(end_ + size);
    return buffer_.data() + end_;
}

FrameReader::Status FrameReader::next(Kind& kind, QByteArrayView& body)
{
    const qsizetype available = end_ - start_;
    if (available < LengthFieldSize)
        return needMore();
    const char* at = buffer_.constData() + start_;
    const quint32 length = qFromLittleEndian<quint32>(at);
    if (length < 1 || length > MaxFrameLength)
        return Status::Violation;
    if (available - LengthFieldSize < qsizetype(length))
        return needMore();
    kind = Kind(quint8(at[LengthFieldSize]));
    body = QByteArrayView(at + HeaderSize, qsizetype(length) - 1);
    start_ += LengthFieldSize + qsizetype(length);
    return Status::Frame;
}

// Keeps only the unfinished frame, so the buffer never holds more than one frame and a read.
FrameReader::Status FrameReader::needMore()
{
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.constData() + start_, size_t(end_ - start_));
        end_ -= start_;
        start_ = 0;
    }
    return Status::NeedMore;
}

QByteArray EncodeConnect(const Hello& hello)
{
    qsizetype offset = 0;
    QByteArray body;
    AppendBytes(body, Magic, sizeof Magic, offset);
    AppendBytes(body, Version, offset);
    const QByteArray guid = hello.guid.toRfc4122();
    AppendBytes(body, guid.constData(), guid.size(), offset);
    AppendBytes(body, hello.infoFlags, offset);
    AppendString(body, hello.name, offset);
    return body;
}

HelloCheck DecodeConnect(QByteArrayView body, Hello& hello)
{
    qsizetype offset = 0;
    char magic[sizeof Magic];
    quint16 version = 0;
    if (!ReadBytes(body, magic, sizeof magic, offset) || !ReadBytes(body, version, offset))
        return HelloCheck::TooShort;
    // Another magic or version may lay out the rest differently, so it is refused before the rest
    // is read.
    if (std::memcmp(magic, Magic, sizeof Magic) != 0 || version != Version)
        return HelloCheck::BadMagicOrVersion;
    char guid[16];
    if (!ReadBytes(body, guid, sizeof guid, offset) || !ReadBytes(body, hello.infoFlags, offset) ||
        !ReadString(body, hello.name, offset))
        return HelloCheck::TooShort;
    hello.guid = QUuid::fromRfc4122(QByteArrayView(guid, sizeof guid));
    return HelloCheck::Good;
}

QByteArray EncodeInt(qint32 value)
{
    qsizetype offset = 0;
    QByteArray body;
    AppendBytes(body, value, offset);
    return body;
}

bool DecodeInt(QByteArrayView body, qint32& value)
{
    qsizetype offset = 0;
    return ReadBytes(body, value, offset);
}

} // namespace Session::Wire
