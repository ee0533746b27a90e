// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's rules the way a Qt program would plainly write them: QTcpServer, a readyRead slot
// that reads what came and cuts it into frames, and QTcpSocket::write to each player.
// Usage: bench_qt_relay PORT; it says "ready", serves two players, once, and runs until ended.
#include "relays.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <array>

namespace {

struct Connection
{
    QTcpSocket* socket = nullptr;
    QByteArray pending;
};

std::array<Connection, Relays::Players> Connections;

void ReadFrames(int player)
{
    Connection& from = Connections[size_t(player)];
    from.pending += from.socket->readAll();
    qsizetype at = 0;
    while (from.pending.size() - at >= Session::Wire::HeaderSize) {
        const qsizetype size = Session::Wire::LengthFieldSize +
                               qsizetype(qFromLittleEndian<quint32>(from.pending.constData() + at));
        if (from.pending.size() - at < size)
            break;
        const QByteArrayView frame(from.pending.constData() + at, size);
        Relays::Handle(player, Session::Wire::Kind(quint8(frame[Session::Wire::LengthFieldSize])),
                       frame.sliced(Session::Wire::HeaderSize), frame,
                       [](int to, QByteArrayView bytes) {
                           Connections[size_t(to)].socket->write(bytes.data(), bytes.size());
                       });
        at += size;
    }
    from.pending.remove(0, at);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(argc > 1 ? std::atoi(argv[1]) : 0)))
        return EXIT_FAILURE;
    Relays::SayReady();
    int accepted = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const int player = accepted++;
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            Connections[size_t(player)].socket = socket;
            QObject::connect(socket, &QTcpSocket::readyRead, [player] { ReadFrames(player); });
        }
    });
    return app.exec();
}
