#pragma once

#include "session_client.h"

#include <memory>

// A client process for the fault tests: it joins as name and, whenever a board names it, puts
// its symbol on the first empty cell. It checks nothing. The application ends when the session
// does.
class PlainPlayer : public Session::DirectPlay8Event
{
public:
    explicit PlainPlayer(const QString& name);

    void ConnectComplete(Session::Result result) override;
    void Receive(const QByteArray& data, qint32 senderId) override;
    void TerminateSession(Session::Result result) override;

private:
    void TakeOwnEntry(const QByteArray& data, qsizetype offset);
    void MoveIfNamed(const QByteArray& data, qsizetype offset);

    std::unique_ptr<Session::Client> client_;
    quint8 symbol_ = 0;
    qint32 id_ = 0;
};
