// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_browser.h"

#include "recorder.h"
#include "ws_client.h"

#include <QJsonDocument>

#include <sys/socket.h>

namespace {

// RFC 6455's own sample nonce, so that the answer is the one the RFC prints.
constexpr QByteArrayView SampleKey = "dGhlIHNhbXBsZSBub25jZQ==";

} // namespace

// The limit timeoutMs covers only the wait for the answer; connecting has Qt's own default limit.
bool RawBrowser::open(quint16 port, const QByteArray& head, int timeoutMs)
{
    socket_.connectToHost(QHostAddress::LocalHost, port);
    if (!socket_.waitForConnected())
        return false;
    // Small writes leave at once instead of being gathered, so part of a frame goes out as a part.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.write(head);
    // The wait also ends when the connection closes, so the blank line is looked for once more: a
    // close before a whole head is a failure.
    return WaitFor([this] { return received().contains("\r\n\r\n") || isClosed(); }, timeoutMs) &&
           received_.contains("\r\n\r\n");
}

bool RawBrowser::upgrade(quint16 port, const QByteArray& behind, int timeoutMs)
{
    return open(port, Handshake(port) + behind, timeoutMs) && isUpgraded();
}

bool RawBrowser::isUpgraded() const
{
    // Being const, this reads nothing from the socket and judges only what received() has gathered
    // so far.
    const qsizetype end = received_.indexOf("\r\n\r\n");
    return end >= 0 && WsClient::Accepts(QByteArrayView(received_).first(end), SampleKey);
}

const QByteArray& RawBrowser::received()
{
    received_ += socket_.readAll();
    return received_;
}

const std::vector<ServerFrame>& RawBrowser::frames()
{
    received();
    // Set once, past the four bytes of the blank line: with the line at 100, the first frame
    // starts at 104.
    if (parsed_ < 0 && isUpgraded() && received_.contains("\r\n\r\n"))
        parsed_ = received_.indexOf("\r\n\r\n") + 4;
    while (parsed_ >= 0) {
        const auto frame = WsClient::NextFrame(QByteArrayView(received_).sliced(parsed_));
        // A frame that is still partial leaves parsed_ where it is, so the next call tries again
        // from the same byte.
        if (!frame)
            break;
        // The payload is copied because the view points into received_, which moves as it grows.
        frames_.push_back({frame->final, frame->masked, WebSocket::Opcode(frame->opcode),
                           frame->payload.toByteArray()});
        parsed_ += frame->size;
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
    // Reading first keeps the bytes that came just before the close.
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
    // Lingering for zero seconds turns the close into a reset. It has to be set before abort(),
    // which gives up the descriptor.
    setsockopt(int(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket_.abort();
}

QByteArray Handshake(quint16 port)
{
    return WsClient::Request("127.0.0.1:" + QByteArray::number(port), "/play", SampleKey);
}

QByteArray ClientFrame(WebSocket::Opcode opcode, const QByteArray& payload, bool final,
                       qint64 claimed, quint32 mask)
{
    return WsClient::Frame(WsClient::Opcode(opcode), payload, final, mask, claimed);
}

QByteArray TextFrame(const QByteArray& json)
{
    return ClientFrame(WebSocket::Opcode::Text, json);
}

QList<QJsonObject> PageMessages(const QString& text)
{
    QList<QJsonObject> messages;
    // A line that is no JSON object still adds an empty object, so the list has one entry for each
    // line.
    for (const QStringView line : QStringView(text).split(u'\n'))
        messages << QJsonDocument::fromJson(line.toUtf8()).object();
    return messages;
}
