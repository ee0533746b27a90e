// SPDX-License-Identifier: GPL-3.0-or-later
#include "flooder.h"

#include "constants.h"
#include "message.h"
#include "session.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Many chat lines of 32 Ki units back to back: one write keeps the server busy for a while.
QByteArray Lines(const QString& name)
{
    const QByteArray chat =
        Messages::NewChat(name + QStringLiteral(":>") + QString(32 * 1024, u'f'));
    return Session::Wire::EncodeFrame(Session::Wire::Kind::Data, chat).repeated(16);
}

int Connect()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Velmar::Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A blocked write gives up now and then, so that the time limit holds.
    const timeval patience{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Whole, or not at all: a frame cut short would be a violation, not a flood.
bool SendAll(int socket, const QByteArray& bytes, const QElapsedTimer& running, int seconds)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t now =
            ::send(socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (now < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (running.elapsed() >= seconds * 1000)
            return true;
        sent += std::max<ssize_t>(now, 0);
    }
    return true;
}

} // namespace

int Flood(const QString& name, int seconds)
{
    const int socket = Connect();
    if (socket < 0)
        return 2;
    const QByteArray hello = Session::Wire::EncodeFrame(
        Session::Wire::Kind::Connect,
        Session::Wire::EncodeConnect({Velmar::ApplicationGuid, Session::InfoName, name}));
    const QByteArray lines = Lines(name);
    QElapsedTimer running;
    running.start();
    bool open = SendAll(socket, hello, running, seconds);
    while (open && running.elapsed() < seconds * 1000)
        open = SendAll(socket, lines, running, seconds);
    ::close(socket);
    return open ? 1 : 0;
}
