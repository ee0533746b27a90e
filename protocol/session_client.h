// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"

#include <QTimer>

#include <memory>

class QTcpSocket;

namespace Session {

class Link;

// Joins a hosted session and carries messages to and from the host.
class Client : public QObject
{
public:
    Client();
    ~Client() override;

    Result RegisterMessageHandler(DirectPlay8Event* handler);
    Result UnRegisterMessageHandler();
    Result SetClientInfo(const PlayerInfo& info);
    // Returns at once; the outcome arrives as ConnectComplete. A name too long for the hello to fit
    // in a frame is refused at once, with InvalidParameter.
    Result Connect(const ApplicationDescription& description, const Address& host,
                   const Address& device);
    Result Send(const QByteArray& data);
    Result CancelAsyncOperation();
    Result Close();

    void SetTimings(const Timings& timings) { timings_ = timings; }
    // Given by the host on joining; 0 until then.
    qint32 PlayerId() const { return playerId_; }

private:
    enum class State { Idle, Connecting, Connected, Ended };

    void onConnected();
    void onFrame(Wire::Kind kind, QByteArrayView body);
    void onClosed(Result reason);
    void finishConnect(Result result);

    DirectPlay8Event* handler_ = nullptr;
    Timings timings_;
    PlayerInfo info_;
    QUuid guid_;
    State state_ = State::Idle;
    QTcpSocket* socket_ = nullptr; // until the TCP connection stands; then the link owns it
    std::shared_ptr<Link> link_;
    QTimer connectTimer_;
    qint32 playerId_ = 0;
};

} // namespace Session
