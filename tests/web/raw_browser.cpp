// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_browser.h"

#include "recorder.h"

#include <QJsonDocument>
#include <QtEndian>

#include <sys/socket.h>

bool RawBrowser::open(quint16 port, const QByteArray& head, int timeoutMs)
{
    socket_.connectToHost(QHostAddress::LocalHost, port);
    if (!socket_.waitForConnected())
        return false;
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket_.write(head);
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

QByteArray ClientFrame(quint8 opcode, const QByteArray& payload, bool final, qint64 claimed)
{
    const quint64 length = quint64(claimed < 0 ? payload.size() : claimed);
    QByteArray frame(1, char((final ? 0x80 : 0) | opcode));
    constexpr quint8 Masked = 0x80;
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
    return frame + QByteArray(4, '\0') + payload;
}

QByteArray TextFrame(const QByteArray& json)
{
    constexpr quint8 Text = 1;
    return ClientFrame(Text, json);
}

QList<QJsonObject> PageMessages(const QString& text)
{
    QList<QJsonObject> messages;
    for (const QStringView line : QStringView(text).split(u'\n'))
        messages << QJsonDocument::fromJson(line.toUtf8()).object();
    return messages;
}
