#pragma once

#include "session_client.h"

#include <QByteArray>

#include <memory>

// How the benchmarks' protocol-level clients reach a session, the way Velmar_Client does.
namespace mdlJoining {

// Starts to join the game's session on 127.0.0.1 at port; ConnectComplete tells the outcome.
std::unique_ptr<Session::Client> Join(quint16 port, const QString& name,
                                      Session::DirectPlay8Event& handler);
bool Send(Session::Client& client, const QByteArray& message);

// Says "joined" on standard output once the host accepts, for the driver to wait on, hands every
// message to receive, and ends the program when the session fails.
class Handler : public Session::DirectPlay8Event
{
public:
    using Receiver = void (*)(const QByteArray& data);
    using Joined = void (*)();

    explicit Handler(Receiver receive, Joined joined = nullptr) : receive_(receive), joined_(joined)
    {}

    void ConnectComplete(Session::Result result) override;
    void Receive(const QByteArray& data, qint32) override { receive_(data); }
    void TerminateSession(Session::Result) override;

private:
    Receiver receive_;
    Joined joined_;
};

// Ends the program with status 1 after a message; for a session that fails mid-run.
[[noreturn]] void Fail(const char* what);

} // namespace mdlJoining
