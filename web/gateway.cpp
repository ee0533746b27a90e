// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway.h"

#include "answer.h"

#include <QTimer>

#include <algorithm>

namespace {

// A request's head that does not come whole within this is dropped.
constexpr int HeadPatienceMs = 10'000;

} // namespace

Gateway::Gateway(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), hosts_(settings.allowedHosts),
      webSockets_(QStringLiteral("Velmar_Web"), QWebSocketServer::NonSecureMode)
{
    connect(&listener_, &QTcpServer::newConnection, this, &Gateway::acceptConnections);
    connect(&webSockets_, &QWebSocketServer::newConnection, this, &Gateway::acceptWebSockets);
}

quint16 Gateway::listen(quint16 port)
{
    return listener_.listen(QHostAddress::Any, port) ? listener_.serverPort() : 0;
}

void Gateway::acceptConnections()
{
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(HeadPatienceMs, socket, [socket] {
            if (socket->property("answered").isNull())
                socket->abort();
        });
    }
}

// The head is only looked at, not taken: a WebSocket's goes on to the WebSocket server whole.
void Gateway::readRequest(QTcpSocket* socket)
{
    if (!socket->isOpen())
        return;
    const Request::Head head = Request::Parse(socket->peek(Request::MaxHeadSize));
    if (head.status == Request::Head::Status::Incomplete)
        return;
    socket->setProperty("answered", true);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const Reply reply = Answer(head, hosts_);
    if (reply.upgrade) {
        disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        webSockets_.handleConnection(socket);
        emit socket->readyRead(); // what came already is the handshake
        return;
    }
    socket->write(reply.bytes);
    socket->disconnectFromHost();
}

void Gateway::acceptWebSockets()
{
    while (webSockets_.hasPendingConnections()) {
        std::unique_ptr<QWebSocket> socket(webSockets_.nextPendingConnection());
        if (!admits(*socket)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket.release()->deleteLater();
            continue;
        }
        auto browser = std::make_unique<Browser>(std::move(socket), settings_.serverHost,
                                                 settings_.serverPort, settings_.limits);
        Browser* raw = browser.get();
        connect(raw, &Browser::closed, this, [this, raw] {
            const auto gone = std::find_if(browsers_.begin(), browsers_.end(),
                                           [raw](const auto& each) { return each.get() == raw; });
            if (gone != browsers_.end()) {
                gone->release()->deleteLater(); // not from inside its own signal
                browsers_.erase(gone);
            }
        });
        browsers_.push_back(std::move(browser));
    }
}

// Only while few are waiting.
bool Gateway::admits(const QWebSocket&) const
{
    const auto waiting = std::count_if(browsers_.begin(), browsers_.end(),
                                       [](const auto& browser) { return !browser->hasJoined(); });
    return waiting < MaxWaiting;
}
