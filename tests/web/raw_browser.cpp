// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_browser.h"

#include "recorder.h"

#include <QJsonDocument>
#include <QtEndian>

#include <sys/socket.h>

// Drives one bare TCP connection and takes apart what comes back over it. open() sends a head and
// waits for the blank line of an answer, and upgrade() does so with a WebSocket handshake. What
// arrives goes through received(), which appends to received_ and removes nothing, so parsed_
// stays a valid offset into it while frames() walks on from call to call. The free functions at
// the end build the bytes to send and split the text that came.
bool RawBrowser::open(quint16 port, const QByteArray& head, int timeoutMs)
{
    socket_.connectToHost(QHostAddress::LocalHost, port);
    if (!socket_.waitForConnected())
        return false;
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.write(head);
    // A closed connection ends the wait early; the second look tells an answer from a close
    // without one.
    return WaitFor([this] { return received().contains("\r\n\r\n") || isClosed(); }, timeoutMs) &&
           received_.contains("\r\n\r\n");
}

bool RawBrowser::upgrade(quint16 port, const QByteArray& behind, int timeoutMs)
{
    return open(port, Handshake(port) + behind, timeoutMs) && isUpgraded();
}

const QByteArray& RawBrowser::received()
{
    received_ += socket_.readAll();
    return received_;
}

const std::vector<ServerFrame>& RawBrowser::frames()
{
    received();
    // Set once, and only after a 101; behind another answer parsed_ stays -1 and the loop never
    // runs.
    if (parsed_ < 0 && isUpgraded() && received_.contains("\r\n\r\n"))
        parsed_ = received_.indexOf("\r\n\r\n") + 4;
    while (parsed_ >= 0 && received_.size() - parsed_ >= 2) {
        const auto* at = reinterpret_cast<const uchar*>(received_.constData() + parsed_);
        const qsizetype available = received_.size() - parsed_;
        quint64 length = at[1] & 0x7F;
        qsizetype head = 2;
        if (length == 126) {
            head = 4;
            // The 0 only stands in until the length bytes are there: available < head then breaks
            // below, before the frame is used.
            length = available < head ? 0 : qFromBigEndian<quint16>(at + 2);
        } else if (length == 127) {
            head = 10;
            length = available < head ? 0 : qFromBigEndian<quint64>(at + 2);
        }
        const bool masked = (at[1] & 0x80) != 0;
        head += masked ? 4 : 0;
        // The order matters: available - head is not negative once the first test has passed. A
        // frame in part stays for the next call.
        if (available < head || quint64(available - head) < length)
            break;
        frames_.push_back({(at[0] & 0x80) != 0, masked, WebSocket::Opcode(at[0] & 0x0F),
                           received_.mid(parsed_ + head, qsizetype(length))});
        parsed_ += head + qsizetype(length);
    }
    return frames_;
}

void RawBrowser::send(const QByteArray& bytes)
{
    socket_.write(bytes);
    socket_.flush();
}

bool RawBrowser::isClosed()
{
    received();
    return socket_.state() == QAbstractSocket::UnconnectedState;
}

void RawBrowser::stopReading()
{
    received();
    socket_.setReadBufferSize(1);
}

void RawBrowser::reset()
{
    const linger now{1, 0};
    // Lingering for zero seconds makes the close a reset; it needs the descriptor, so it comes
    // before abort().
    setsockopt(int(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket_.abort();
}

QByteArray Handshake(quint16 port)
{
    const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
    return "GET /play HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
           "Origin: http://" +
           host + "\r\n\r\n";
}

QByteArray ClientFrame(WebSocket::Opcode opcode, const QByteArray& payload, bool final,
                       qint64 claimed, quint32 mask)
{
    // Only the length field follows claimed; the payload goes out whole and at its own size.
    const quint64 length = quint64(claimed < 0 ? payload.size() : claimed);
    QByteArray frame(1, char((final ? 0x80 : 0) | quint8(opcode)));
    constexpr quint8 Masked = 0x80;
    // The shortest form that fits: 125 goes into the second byte itself, 200 as 126 and then 00
    // C8.
    if (length < 126) {
        frame += char(Masked | length);
    } else if (length <= 0xFFFF) {
        frame += char(Masked | 126);
        frame += QByteArray(2, '\0');
        qToBigEndian(quint16(length), frame.data() + 2);
    } else {
        frame += char(Masked | 127);
        frame += QByteArray(8, '\0');
        qToBigEndian(length, frame.data() + 2);
    }
    QByteArray key(4, '\0');
    qToBigEndian(mask, key.data());
    QByteArray masked = payload;
    for (qsizetype i = 0; i < masked.size(); ++i)
        masked[i] = char(masked[i] ^ key[i % 4]);
    return frame + key + masked;
}

QByteArray TextFrame(const QByteArray& json)
{
    return ClientFrame(WebSocket::Opcode::Text, json);
}

QList<QJsonObject> PageMessages(const QString& text)
{
    QList<QJsonObject> messages;
    // A line that is no JSON object gives an empty one, so messages and lines keep the same index.
    for (const QStringView line : QStringView(text).split(u'\n'))
        messages << QJsonDocument::fromJson(line.toUtf8()).object();
    return messages;
}
