// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway.h"

#include <QFile>
#include <QTimer>

#include <algorithm>

namespace {

// A request's head is small; one that does not come whole within these is dropped.
constexpr qsizetype MaxHeadSize = 8 * 1024;
constexpr int HeadPatienceMs = 10'000;

// The page's own files and its WebSocket, and nothing from anywhere else.
const QByteArray Policy = "default-src 'none'; script-src 'self'; style-src 'self'; "
                          "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                          "form-action 'none'; frame-ancestors 'none'";

struct File
{
    const char* path;
    const char* resource;
    const char* type;
};

// Every file there is, compiled into the program: no path from a request reaches the file system.
constexpr File Files[] = {
    {"/", ":/page/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/page/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", ":/page/style.css", "text/css; charset=utf-8"},
    {"/icon.svg", ":/page/icon.svg", "image/svg+xml"},
};

QByteArray Response(const QByteArray& status, const QByteArray& type, const QByteArray& body,
                    bool withBody)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nContent-Security-Policy: " + Policy +
           "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer"
           "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" +
           (withBody ? body : QByteArray());
}

// The answer to a request that is not the WebSocket's.
QByteArray Answer(const QByteArray& method, const QByteArray& target)
{
    if (method != "GET" && method != "HEAD")
        return Response("405 Method Not Allowed", "text/plain", "GET only\n", true);
    const bool withBody = method == "GET";
    for (const File& file : Files) {
        QFile resource(QLatin1String(file.resource));
        if (target == file.path && resource.open(QIODevice::ReadOnly))
            return Response("200 OK", file.type, resource.readAll(), withBody);
    }
    return Response("404 Not Found", "text/plain", "not here\n", withBody);
}

bool IsUpgrade(const QList<QByteArray>& lines)
{
    return std::any_of(lines.begin() + 1, lines.end(), [](const QByteArray& line) {
        const qsizetype colon = line.indexOf(':');
        return colon > 0 && line.left(colon).trimmed().toLower() == "upgrade" &&
               line.mid(colon + 1).trimmed().toLower() == "websocket";
    });
}

} // namespace

Gateway::Gateway(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings),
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
    const QByteArray head = socket->peek(MaxHeadSize);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() >= MaxHeadSize)
            socket->abort();
        return;
    }
    socket->setProperty("answered", true);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> lines = head.left(end).split('\n');
    const QList<QByteArray> request = lines.front().trimmed().split(' ');
    if (request.size() == 3 && request[0] == "GET" && IsUpgrade(lines)) {
        disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        webSockets_.handleConnection(socket);
        emit socket->readyRead(); // what came already is the handshake
        return;
    }
    socket->read(end + 4);
    socket->write(request.size() == 3 ? Answer(request[0], request[1])
                                      : Response("400 Bad Request", "text/plain", {}, true));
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

// Only the page's own WebSocket, from a page of this very host, and only while few are waiting.
bool Gateway::admits(const QWebSocket& socket) const
{
    const QUrl url = socket.requestUrl();
    if (url.path() != u"/play" || socket.origin() != QStringLiteral("http://") + url.authority())
        return false;
    const auto waiting = std::count_if(browsers_.begin(), browsers_.end(),
                                       [](const auto& browser) { return !browser->hasJoined(); });
    return waiting < MaxWaiting;
}
