// SPDX-License-Identifier: GPL-3.0-or-later
#include "raw_peer.h"

#include "recorder.h"

using Session::Wire::Kind;

// Builds wire frames and sends them over plain sockets, so that a test controls each byte that a
// peer says. Frame and Hello make the bytes, RawPeer plays a client and gathers what comes back,
// and FakeHost plays the host. Violations combines the same frames into input that breaks the
// protocol.
QByteArray Frame(Kind kind, const QByteArray& body)
{
    return Session::Wire::EncodeFrame(kind, body);
}

QByteArray Hello(const QString& name, const QUuid& guid)
{
    return Frame(Kind::Connect, Session::Wire::EncodeConnect({guid, Session::InfoName, name}));
}

RawPeer::RawPeer(quint16 port)
{
    QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(2000);
}

void RawPeer::send(const QByteArray& bytes)
{
    socket.write(bytes);
    // Hands the bytes to the system at once instead of leaving them until the event loop next
    // runs.
    socket.flush();
}

bool RawPeer::waitClosed(int timeoutMs)
{
    return WaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; },
                   timeoutMs);
}

void RawPeer::stopReading()
{
    // Dropping the readyRead handler is not enough, as Qt would go on filling the socket's own
    // buffer. The limit of one byte makes it leave the rest in the kernel.
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.setReadBufferSize(1);
}

void RawPeer::keepAlive(int intervalMs)
{
    QObject::connect(&alive, &QTimer::timeout, [this] { send(Frame(Kind::KeepAlive)); });
    alive.start(intervalMs);
}

FakeHost::FakeHost(const Answer& answer)
{
    // No port is given, so the system picks a free one, which port() reports.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this, answer] {
        QTcpSocket* socket = server.nextPendingConnection();
        // Without an answer the connection is accepted and then left in silence.
        if (answer)
            QObject::connect(socket, &QTcpSocket::readyRead,
                             [socket, answer] { answer(*socket, socket->readAll()); });
    });
}

std::vector<Violation> Violations()
{
    QByteArray tooLong(4, 0);
    // One past the largest length, in four little-endian bytes with no body after them, so the
    // length alone is the violation.
    qToLittleEndian(Session::Wire::MaxFrameLength + 1, tooLong.data());
    const QByteArray hello = Hello(QStringLiteral("Mallory"));
    return {
        {"length 0", QByteArray(4, 0)},
        {"length past the bound", tooLong},
        {"unknown kind", Frame(Kind(9), "x")},
        {"kind of the server's side", Frame(Kind::Accept, Session::Wire::EncodeInt(1))},
        {"data before the hello", Frame(Kind::Data, "x")},
        {"keep-alive before the hello", Frame(Kind::KeepAlive)},
        {"second hello", hello + hello},
        {"hello too short", Frame(Kind::Connect, QByteArray("VLMR\x01\x00", 6))},
        {"unknown kind after the hello", hello + Frame(Kind(0))},
        {"reject from a client", hello + Frame(Kind::Reject, Session::Wire::EncodeInt(1))},
    };
}
