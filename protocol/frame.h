// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>
#include <QtEndian>

#include <deque>
#include <memory>

struct iovec;

// The bytes on a connection: frames of a length field, a kind byte and a body.
namespace Session::Wire {

enum class Kind : quint8 { Connect = 1, Accept = 2, Reject = 3, Data = 4, KeepAlive = 5 };

// The length field counts the kind byte and the body, not itself.
inline constexpr qsizetype LengthFieldSize = 4;
inline constexpr qsizetype HeaderSize = LengthFieldSize + 1;
// The largest message one send carries, and so the longest frame.
inline constexpr qsizetype MaxMessageSize = 16 * 1024 * 1024 - 1;
inline constexpr quint32 MaxFrameLength = quint32(MaxMessageSize) + 1;
inline constexpr quint16 Version = 1;

enum class RejectReason : qint32 { SessionFull = 1, ApplicationDiffers = 2, BadHello = 3 };

// Appends one whole frame to out.
void EncodeFrame(Kind kind, QByteArrayView body, QByteArray& out);
QByteArray EncodeFrame(Kind kind, QByteArrayView body);

// Cuts a byte stream into frames, whatever the chunks it arrives in. A length is checked against
// the bound before any byte of its frame is kept. Bytes are read straight into its buffer and
// frames handed out in place, so that a read costs no copy and no allocation.
class FrameReader
{
public:
    enum class Status { NeedMore, Frame, Violation };

    void append(QByteArrayView bytes);
    // Room for size more bytes at the end; commit() then keeps the count that was written there.
    char* space(qsizetype size);
    void commit(qsizetype size) { end_ += size; }
    // The body points into the buffer and stays valid until bytes are next added. Inline: it
    // runs for every frame.
    Status next(Kind& kind, QByteArrayView& body)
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
    qsizetype buffered() const { return end_ - start_; }

private:
    Status needMore();

    QByteArray buffer_; // bytes [start_, end_) are held; the rest is room for the next read
    qsizetype start_ = 0;
    qsizetype end_ = 0;
};

// What waits to go to a peer: frames back to back, in blocks of a fixed size, of this framing or of
// another that a caller writes itself. Bytes the kernel has taken are let go of a block at a time,
// so that what the queue holds stays within three blocks of what it still owes, however the peer
// reads: the first and the last block in part, and one block kept back for the next. A queue that
// the kernel empties at every write keeps its one block and allocates nothing; one that goes up and
// down by a block reuses the one kept back.
class FrameQueue
{
public:
    static constexpr qsizetype BlockSize = 64 * 1024;

    void push(Kind kind, QByteArrayView body);
    void append(QByteArrayView bytes) { write(bytes.data(), bytes.size()); }
    // The bytes not yet taken.
    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    // The bytes held for them, taken or not.
    qsizetype held() const { return (qsizetype(blocks_.size()) + (spare_ ? 1 : 0)) * BlockSize; }
    // Points up to count pieces at the bytes not yet taken, in order, for one sendmsg(); returns
    // how many it filled.
    int pieces(iovec* pieces, int count) const;
    // The first size bytes were taken.
    void pop(qsizetype size);
    void clear();

private:
    void write(const char* bytes, qsizetype size);

    std::deque<std::unique_ptr<char[]>> blocks_;
    std::unique_ptr<char[]> spare_; // the block taken last, for the next one needed
    char* last_ = nullptr;          // the last block's bytes
    qsizetype head_ = 0;            // the first byte not yet taken, in the first block
    qsizetype tail_ = 0;            // the end of what was written, in the last block
    qsizetype size_ = 0;
};

struct Hello
{
    QUuid guid;
    quint32 infoFlags = 0;
    QString name;
};

QByteArray EncodeConnect(const Hello& hello);
// The size of the body EncodeConnect makes of hello, without making it.
qsizetype ConnectSize(const Hello& hello);

// What a server makes of a CONNECT body.
enum class HelloCheck { Good, TooShort, BadMagicOrVersion };
HelloCheck DecodeConnect(QByteArrayView body, Hello& hello);

QByteArray EncodeInt(qint32 value);
bool DecodeInt(QByteArrayView body, qint32& value);

} // namespace Session::Wire
