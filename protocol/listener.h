// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QByteArray>
#include <QTimer>

#include <functional>

#include <sys/socket.h>

class QSocketNotifier;

namespace Session {

// A listening TCP socket, on every local address (IPv4 and IPv6) or on one, that accepts a few connections
// per wake-up, so that those already in are served between batches, and rests instead of spinning
// when accept fails for want of descriptors or memory.
class Listener : public QObject
{
public:
    // fd: the connection, which the callee owns from now on; from: its peer's address.
    using Accepted = std::function<void(int fd, const sockaddr_storage& from)>;

    static constexpr int AcceptsPerWakeUp = 16;

    explicit Listener(Accepted accepted, QObject* parent = nullptr);
    ~Listener() override;

    // On every address, or on the one at (an IPv4 or IPv6 address's text) when not empty; 0 when
    // listening, or errno.
    int listen(quint16 port, const QByteArray& at = {});
    void close();
    bool isListening() const { return fd_ >= 0; }
    // The port actually listened on: what an ephemeral port turned into; 0 when not listening.
    quint16 port() const;

private:
    void acceptConnections();

    Accepted accepted_;
    int fd_ = -1;
    QSocketNotifier* acceptor_ = nullptr;
    QTimer rest_;
};

} // namespace Session
