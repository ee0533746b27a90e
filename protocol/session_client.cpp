// SPDX-License-Identifier: GPL-3.0-or-later
#include "session_client.h"

#include "link.h"

#include <QTcpSocket>

#include <fcntl.h>

namespace Session {

namespace {

// Joins a session in steps: Connect opens a socket, onConnected hands its descriptor to a link and
// sends the hello, and onFrame takes the host's answer, then passes data on to the handler. A
// failure while connecting goes through finishConnect, which closes before it reports; a
// connection lost later goes through onClosed and is reported as TerminateSession. That leaves the
// client Ended, and Close must be called before it can connect again.
Result FromSocketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return Result::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return Result::ConnectionRefused;
    case QAbstractSocket::SocketTimeoutError:
        return Result::TimedOut;
    default:
        return Result::NetworkError;
    }
}

Result FromRejectReason(qint32 reason)
{
    switch (Wire::RejectReason(reason)) {
    case Wire::RejectReason::SessionFull:
        return Result::SessionFull;
    case Wire::RejectReason::ApplicationDiffers:
        return Result::ApplicationDiffers;
    case Wire::RejectReason::BadHello:
        return Result::VersionMismatch;
    }
    // The number comes from the host, so it may match no case above; it then reads as a plain
    // refusal.
    return Result::ConnectionRefused;
}

} // namespace

// Here rather than beside the server's, so that a program that only hosts needs no QtNetwork.
std::unique_ptr<Client> Root::CreateClient()
{
    return std::make_unique<Client>();
}

Client::Client()
{
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { finishConnect(Result::TimedOut); });
}

Client::~Client()
{
    Close();
}

Result Client::RegisterMessageHandler(DirectPlay8Event* handler)
{
    AssertOwnThread(this);
    if (!handler)
        return Result::InvalidParameter;
    handler_ = handler;
    return Result::Ok;
}

Result Client::UnRegisterMessageHandler()
{
    AssertOwnThread(this);
    handler_ = nullptr;
    return Result::Ok;
}

Result Client::SetClientInfo(const PlayerInfo& info)
{
    AssertOwnThread(this);
    // Travels in the hello, so it is in place as soon as this returns.
    info_ = info;
    return Result::Ok;
}

Result Client::Connect(const ApplicationDescription& description, const Address& host,
                       const Address& device)
{
    AssertOwnThread(this);
    if (state_ != State::Idle)
        return Result::AlreadyActive;
    if (!host.hasProvider() || !device.hasProvider())
        return Result::BadServiceProvider;
    if (!host.hostname() || !host.port())
        return Result::InvalidAddress;
    if (description.guid.isNull())
        return Result::InvalidParameter;
    // A hello longer than a frame may be would only be dropped by the host as a violation.
    if (Wire::ConnectSize({description.guid, info_.flags, info_.name}) > MaxMessageSize)
        return Result::InvalidParameter;

    guid_ = description.guid;
    state_ = State::Connecting;
    QTcpSocket* socket = socket_ = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, &Client::onConnected);
    // Queued, so that no failure is reported from inside this call.
    connect(
        socket, &QTcpSocket::errorOccurred, this,
        [this, socket](QAbstractSocket::SocketError error) {
            if (socket == socket_)
                finishConnect(FromSocketError(error));
        },
        Qt::QueuedConnection);
    connectTimer_.start(timings_.handshakeMs);
    // Qt resolves the name and tries each address it finds in turn.
    socket->connectToHost(*host.hostname(), *host.port());
    return Result::Ok;
}

Result Client::Send(const QByteArray& data)
{
    AssertOwnThread(this);
    if (state_ != State::Connected)
        return Result::NoConnection;
    if (data.size() > MaxMessageSize)
        return Result::InvalidParameter;
    return link_->send(Wire::Kind::Data, data) ? Result::Ok : Result::NoConnection;
}

Result Client::CancelAsyncOperation()
{
    AssertOwnThread(this);
    if (state_ == State::Connecting)
        finishConnect(Result::Cancelled);
    return Result::Ok;
}

Result Client::Close()
{
    AssertOwnThread(this);
    connectTimer_.stop();
    if (socket_) {
        QObject::disconnect(socket_, nullptr, this, nullptr);
        socket_->abort();
        std::exchange(socket_, nullptr)->deleteLater();
    }
    if (link_)
        std::exchange(link_, nullptr)->close();
    state_ = State::Idle;
    playerId_ = 0;
    return Result::Ok;
}

void Client::onConnected()
{
    // Qt found the address and connected; from here on the link reads and writes the descriptor
    // itself, as the server's links do. The socket's own copy of it closes with the socket.
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Duplicated before the abort, so that the connection outlives the socket's own descriptor. On
    // failure fd is -1, link_ stays empty and the attempt ends as NetworkError.
    const int fd = fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket->abort();
    socket->deleteLater();
    if (fd >= 0)
        link_ = Link::Create(
            fd, this, timings_,
            [this](Link&, Wire::Kind kind, QByteArrayView body) { onFrame(kind, body); },
            [this](Link&, Result reason) { onClosed(reason); });
    if (!link_) {
        finishConnect(Result::NetworkError);
        return;
    }
    link_->send(Wire::Kind::Connect, Wire::EncodeConnect({guid_, info_.flags, info_.name}));
}

void Client::onFrame(Wire::Kind kind, QByteArrayView body)
{
    if (state_ == State::Connected) {
        if (kind == Wire::Kind::Data) {
            if (handler_)
                handler_->Receive(body, AllPlayers);
        } else if (kind != Wire::Kind::KeepAlive) {
            link_->drop(Result::ProtocolViolation);
        }
        return;
    }
    qint32 value = 0;
    if (kind == Wire::Kind::Accept && Wire::DecodeInt(body, value)) {
        connectTimer_.stop();
        state_ = State::Connected;
        playerId_ = value;
        link_->startLiveness();
        if (handler_)
            handler_->ConnectComplete(Result::Ok);
    } else if (kind == Wire::Kind::Reject && Wire::DecodeInt(body, value)) {
        finishConnect(FromRejectReason(value));
    } else {
        finishConnect(Result::ProtocolViolation);
    }
}

void Client::onClosed(Result reason)
{
    if (state_ == State::Connecting) {
        // The link too times its handshake out.
        finishConnect(reason == Result::TimedOut ? reason : Result::ConnectionLost);
        return;
    }
    if (state_ != State::Connected)
        return;
    state_ = State::Ended;
    link_.reset();
    if (handler_)
        handler_->TerminateSession(reason);
}

void Client::finishConnect(Result result)
{
    if (state_ != State::Connecting)
        return;
    Close();
    if (handler_)
        handler_->ConnectComplete(result);
}

} // namespace Session
