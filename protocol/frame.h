#pragma once

#include "session.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <array>

// The bytes on a connection: frames of u32 length, u8 kind and a body.
namespace Session::Wire {

enum class Kind : quint8 { Connect = 1, Accept = 2, Reject = 3, Data = 4, KeepAlive = 5 };

inline constexpr qsizetype HeaderSize = 5;
inline constexpr quint32 MaxFrameLength = quint32(MaxMessageSize) + 1; // the kind and a message
inline constexpr quint16 Version = 1;

enum class RejectReason : qint32 { SessionFull = 1, ApplicationDiffers = 2, BadHello = 3 };

// The length and kind that go in front of a body.
std::array<char, HeaderSize> Header(Kind kind, qsizetype bodySize);

// Cuts a byte stream into frames, whatever the chunks it arrives in. A length is checked against
// the bound before any byte of its frame is kept.
class FrameReader
{
public:
    enum class Status { NeedMore, Frame, Violation };

    void append(QByteArrayView bytes);
    Status next(Kind& kind, QByteArray& body);
    qsizetype buffered() const { return buffer_.size() - start_; }

private:
    Status needMore();

    QByteArray buffer_;
    qsizetype start_ = 0;
};

struct Hello
{
    QUuid guid;
    PlayerInfo info;
};

QByteArray EncodeConnect(const Hello& hello);

// What a server makes of a CONNECT body.
enum class HelloCheck { Good, TooShort, BadMagicOrVersion };
HelloCheck DecodeConnect(const QByteArray& body, Hello& hello);

QByteArray EncodeInt(qint32 value);
bool DecodeInt(const QByteArray& body, qint32& value);

} // namespace Session::Wire
