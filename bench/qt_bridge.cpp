// SPDX-License-Identifier: GPL-3.0-or-later
// A WebSocket bridge the way a Qt program would plainly write one: QTcpServer, each accepted
// socket handed to QWebSocketServer::handleConnection, and each WebSocket joined to a QTcpSocket
// to the server, binary messages passed through as they come and what the server sends passed
// back as it is read. Every socket has LowDelay, as Velmar_Web's do.
// Usage: bench_qt_bridge PORT SERVER_PORT; it runs until ended.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdlib>

namespace {

void Bridge(QWebSocket* browser, quint16 serverPort)
{
    auto* server = new QTcpSocket(browser);
    // Written before the connection is up, what the page says first waits in the socket.
    QObject::connect(server, &QTcpSocket::connected, server,
                     [server] { server->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(browser, &QWebSocket::binaryMessageReceived, server,
                     [server](const QByteArray& message) { server->write(message); });
    QObject::connect(server, &QTcpSocket::readyRead, browser,
                     [browser, server] { browser->sendBinaryMessage(server->readAll()); });
    QObject::connect(server, &QTcpSocket::disconnected, browser, [browser] { browser->close(); });
    QObject::connect(browser, &QWebSocket::disconnected, browser, &QObject::deleteLater);
    server->connectToHost(QHostAddress::LocalHost, serverPort);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return EXIT_FAILURE;
    const auto serverPort = quint16(std::atoi(argv[2]));
    QTcpServer listener;
    QWebSocketServer webSockets(QStringLiteral("bench_qt_bridge"), QWebSocketServer::NonSecureMode);
    if (!listener.listen(QHostAddress::LocalHost, quint16(std::atoi(argv[1]))))
        return EXIT_FAILURE;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            webSockets.handleConnection(socket);
        }
    });
    QObject::connect(&webSockets, &QWebSocketServer::newConnection, [&] {
        while (QWebSocket* browser = webSockets.nextPendingConnection())
            Bridge(browser, serverPort);
    });
    return app.exec();
}
