// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include <QElapsedTimer>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <vector>

namespace Session {

namespace {

// While a read's frames are being handled, what the handlers send is held, and each link that was
// sent anything writes it all at once when the handling ends: a move answered to two players costs
// two writes, and a burst of chat lines one write per reader.
int Handling = 0;
std::vector<std::weak_ptr<Link>> Holding;

} // namespace

qint64 Link::Now()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

int Link::SweepInterval(const Timings& timings)
{
    const int shortest = std::min({timings.handshakeMs, timings.keepAliveMs, timings.silenceMs});
    return std::max(10, shortest / 4);
}

std::shared_ptr<Link> Link::Create(QTcpSocket* socket, QObject* context, const Timings& timings,
                                   FrameHandler onFrame, ClosedHandler onClosed)
{
    std::shared_ptr<Link> link(
        new Link(socket, context, timings, std::move(onFrame), std::move(onClosed)));
    link->attach();
    return link;
}

Link::Link(QTcpSocket* socket, QObject* context, const Timings& timings, FrameHandler onFrame,
           ClosedHandler onClosed)
    : socket_(socket), context_(context), timings_(timings), onFrame_(std::move(onFrame)),
      onClosed_(std::move(onClosed)), openedAt_(Now()), lastSent_(openedAt_),
      lastReceived_(openedAt_)
{
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

Link::~Link()
{
    if (socket_) {
        detach();
        socket_->abort();
        socket_->deleteLater();
    }
}

void Link::attach()
{
    std::weak_ptr<Link> weak = weak_from_this();
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [weak] {
        if (auto self = weak.lock())
            self->readFrames();
    });
    const auto lost = [weak] {
        if (auto self = weak.lock())
            self->drop(Result::ConnectionLost);
    };
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, lost);
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, lost);
    // Bytes may have arrived before the signals were connected.
    if (socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(
            socket_,
            [weak] {
                if (auto self = weak.lock())
                    self->readFrames();
            },
            Qt::QueuedConnection);
}

void Link::detach()
{
    QObject::disconnect(socket_, nullptr, socket_, nullptr);
}

void Link::readFrames()
{
    auto self = shared_from_this(); // a handler may close us mid-way
    ++Handling;
    static std::array<char, 64 * 1024> chunk;
    while (socket_) {
        const qint64 got = socket_->read(chunk.data(), qint64(chunk.size()));
        if (got <= 0)
            break;
        lastReceived_ = Now();
        reader_.append(QByteArrayView(chunk.data(), got));
        Wire::Kind kind;
        QByteArray body;
        while (socket_) {
            const auto status = reader_.next(kind, body);
            if (status == Wire::FrameReader::Status::NeedMore)
                break;
            if (status == Wire::FrameReader::Status::Violation) {
                drop(Result::ProtocolViolation);
                break;
            }
            onFrame_(*this, kind, body);
        }
    }
    // Also when this read was handled inside another's handler, so that nothing waits for the
    // outer handler to return.
    --Handling;
    FlushHeld();
}

void Link::FlushHeld()
{
    for (const auto& weak : std::exchange(Holding, {})) {
        if (auto link = weak.lock())
            link->flush();
    }
}

bool Link::send(Wire::Kind kind, QByteArrayView body)
{
    if (!socket_)
        return false;
    if (held_.isEmpty() && Handling > 0)
        Holding.push_back(weak_from_this());
    Wire::EncodeFrame(kind, body, held_);
    return Handling > 0 || flush();
}

// Straight to the kernel while the socket holds nothing of ours, since the socket would write its
// own buffer only on its next round of the event loop. What the kernel does not take now waits in
// that buffer, and everything after it queues behind.
bool Link::flush()
{
    if (!socket_)
        return false;
    qsizetype sent = 0;
    if (!held_.isEmpty() && socket_->bytesToWrite() == 0)
        sent = std::max<qsizetype>(0, ::send(int(socket_->socketDescriptor()), held_.constData(),
                                             size_t(held_.size()), MSG_NOSIGNAL | MSG_DONTWAIT));
    if (sent < held_.size())
        socket_->write(held_.constData() + sent, held_.size() - sent);
    held_.resize(0); // keeps the capacity for the next frames
    lastSent_ = Now();
    if (socket_ && socket_->bytesToWrite() > MaxUnsent) {
        drop(Result::ConnectionLost);
        return false;
    }
    return socket_ != nullptr;
}

void Link::tick(qint64 now)
{
    if (!live_ || !socket_)
        return;
    if (now - lastReceived_ >= timings_.silenceMs) {
        drop(Result::TimedOut);
        return;
    }
    if (now - lastSent_ >= timings_.keepAliveMs)
        send(Wire::Kind::KeepAlive, {});
}

void Link::close()
{
    if (!socket_ || !flush())
        return;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    QObject::disconnect(socket, nullptr, socket, nullptr);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->flush();
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void Link::drop(Result reason)
{
    if (!socket_)
        return;
    detach();
    socket_->abort();
    std::exchange(socket_, nullptr)->deleteLater();
    // Reported from the event loop, never from inside the owner's own call.
    std::weak_ptr<Link> weak = weak_from_this();
    if (context_)
        QMetaObject::invokeMethod(
            context_,
            [weak, reason] {
                if (auto self = weak.lock())
                    self->onClosed_(*self, reason);
            },
            Qt::QueuedConnection);
}

} // namespace Session
