// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"

#include "message.h"

#include <algorithm>
#include <cstring>

#include <sys/uio.h>

using namespace Messages;

namespace Session::Wire {

namespace {

constexpr char Magic[4] = {'V', 'L', 'M', 'R'};

void EncodeHeader(Kind kind, qsizetype bodySize, char* out)
{
    qToLittleEndian(quint32(bodySize + 1), out);
    out[LengthFieldSize] = char(kind);
}

} // namespace

// Written straight into place: a relayed chat line costs one such call for each reader.
void EncodeFrame(Kind kind, QByteArrayView body, QByteArray& out)
{
    const qsizetype at = out.size();
    out.resize(at + HeaderSize + body.size()); // grows the capacity geometrically
    char* frame = out.data() + at;
    EncodeHeader(kind, body.size(), frame);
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

// A relayed chat line costs one such call for each reader: most frames fit where the last one
// ended, and are written there in one go.
void FrameQueue::push(Kind kind, QByteArrayView body)
{
    const qsizetype frame = HeaderSize + body.size();
    if (last_ && BlockSize - tail_ >= frame) {
        char* at = last_ + tail_;
        EncodeHeader(kind, body.size(), at);
        if (!body.isEmpty())
            std::memcpy(at + HeaderSize, body.data(), size_t(body.size()));
        tail_ += frame;
        size_ += frame;
        return;
    }
    char header[HeaderSize];
    EncodeHeader(kind, body.size(), header);
    write(header, HeaderSize);
    write(body.data(), body.size());
}

void FrameQueue::write(const char* bytes, qsizetype size)
{
    while (size > 0) {
        if (!last_ || tail_ == BlockSize) {
            blocks_.push_back(spare_ ? std::move(spare_)
                                     : std::make_unique_for_overwrite<char[]>(size_t(BlockSize)));
            last_ = blocks_.back().get();
            tail_ = 0;
        }
        const qsizetype room = std::min(size, BlockSize - tail_);
        std::memcpy(last_ + tail_, bytes, size_t(room));
        tail_ += room;
        size_ += room;
        bytes += room;
        size -= room;
    }
}

int FrameQueue::pieces(iovec* pieces, int count) const
{
    int filled = 0;
    const size_t last = blocks_.size() - 1;
    for (size_t i = 0; i < blocks_.size() && filled < count; ++i) {
        const qsizetype from = i == 0 ? head_ : 0;
        const qsizetype to = i == last ? tail_ : BlockSize;
        if (to > from)
            pieces[filled++] = {blocks_[i].get() + from, size_t(to - from)};
    }
    return filled;
}

void FrameQueue::pop(qsizetype size)
{
    size_ -= size;
    head_ += size;
    while (blocks_.size() > 1 && head_ >= BlockSize) {
        spare_ = std::move(blocks_.front());
        blocks_.pop_front();
        head_ -= BlockSize;
    }
    if (size_ == 0) // the one block left is written from its start again
        head_ = tail_ = 0;
}

void FrameQueue::clear()
{
    blocks_.clear();
    spare_.reset();
    last_ = nullptr;
    head_ = tail_ = size_ = 0;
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

qsizetype ConnectSize(const Hello& hello)
{
    // The name's code units counted rather than copied: the name is the one field that can be long.
    return EncodeConnect({hello.guid, hello.infoFlags, {}}).size() + 2 * hello.name.size();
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
