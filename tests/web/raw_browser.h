// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "websocket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QTcpSocket>

#include <vector>

// One of the gateway's frames, as it came.
struct ServerFrame
{
    bool final = true;
    bool masked = false;
    WebSocket::Opcode opcode = WebSocket::Opcode::Continuation;
    QByteArray payload;
};

// A browser of the test's own on a bare connection, so that it can send what no browser would:
// half a frame, a frame of any length, a second handshake; and go with a reset.
class RawBrowser
{
public:
    // Connects to the gateway on this machine and sends head; true once an answer's head came
    // within timeoutMs.
    bool open(quint16 port, const QByteArray& head, int timeoutMs = 5000);
    // Connects from that address of this machine's, as a page from another client would.
    void bindTo(const QHostAddress& address) { socket_.bind(address); }
    // The page's own handshake, with more bytes behind it.
    bool upgrade(quint16 port, const QByteArray& behind = {}, int timeoutMs = 5000);
    // Once the answer's head switched to a WebSocket for the handshake's key.
    bool isUpgraded() const;
    // All that came, the answer's head included.
    const QByteArray& received();
    // The frames that have come whole after the answer's head, in order.
    const std::vector<ServerFrame>& frames();
    void send(const QByteArray& bytes);
    // Once the gateway has closed the connection.
    bool isClosed();
    // Takes nothing more from the connection, as a page that hangs: what comes stays with the
    // kernel, and then with the gateway.
    void stopReading();
    // Gone with a reset, as a peer that dies does.
    void reset();

private:
    QTcpSocket socket_;
    QByteArray received_;
    qsizetype parsed_ = -1; // where the next frame starts, once the head has come
    std::vector<ServerFrame> frames_;
};

// The page's handshake at /play, from its own origin.
QByteArray Handshake(quint16 port);
// A frame as a browser sends it: masked, by default with a mask of zeros so that the payload is as
// written; its length field may claim more than is sent.
QByteArray ClientFrame(WebSocket::Opcode opcode, const QByteArray& payload, bool final = true,
                       qint64 claimed = -1, quint32 mask = 0);
QByteArray TextFrame(const QByteArray& json);
// What one text message from the gateway says: it says what it had to say in one go in one
// message, a line each.
QList<QJsonObject> PageMessages(const QString& text);
