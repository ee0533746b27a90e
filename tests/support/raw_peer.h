// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "constants.h"
#include "frame.h"

#include <QtEndian>

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <vector>

// A whole frame as it goes on the wire.
QByteArray Frame(Session::Wire::Kind kind, const QByteArray& body = {});
QByteArray Hello(const QString& name, const QUuid& guid = Velmar::ApplicationGuid);

// A peer that speaks raw bytes, to say what no well-behaved client would.
struct RawPeer
{
    QTcpSocket socket;
    QByteArray received;

    explicit RawPeer(quint16 port);
    void send(const QByteArray& bytes);
    bool waitClosed(int timeoutMs = 5000);
    // Takes nothing more off the kernel from now on: a peer that has stopped reading.
    void stopReading();
    // From now on a keep-alive every intervalMs, so that silence is not what ends it.
    void keepAlive(int intervalMs);

    QTimer alive;
};

// A host of the test's own on 127.0.0.1, which speaks raw bytes to its clients: answer gets each
// connection's socket and what it sent, whenever it sent more.
struct FakeHost
{
    using Answer = std::function<void(QTcpSocket& socket, const QByteArray& bytes)>;

    explicit FakeHost(const Answer& answer = {});
    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
};

// One frame, or a hello and a frame, of each kind that breaks the wire protocol.
struct Violation
{
    const char* what;
    QByteArray bytes;
};
std::vector<Violation> Violations();
