// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sessions.h"

#include <functional>
#include <memory>
#include <vector>

// What a session raised, in order: the view a test has of a protocol-level peer.
struct Event
{
    enum Type { CreatePlayer, DestroyPlayer, Receive, ConnectComplete, TerminateSession };
    Type type;
    qint32 playerId = 0;
    QByteArray data;
    Session::Result result = Session::Result::Ok;
};

class Recorder : public Session::DirectPlay8Event
{
public:
    std::vector<Event> events;
    // Runs inside the event, after it is recorded: lets a test act from inside a handler.
    std::function<void(const Event&)> onEvent;

    int count(Event::Type type) const;
    std::vector<QByteArray> received() const;
    // Waits until count(type) reaches n.
    bool waitFor(Event::Type type, int n = 1, int timeoutMs = 5000) const;

    void ConnectComplete(Session::Result result) override;
    void CreatePlayer(qint32 playerId) override;
    void DestroyPlayer(qint32 playerId) override;
    void Receive(QByteArrayView data, qint32 senderId) override;
    void TerminateSession(Session::Result result) override;

private:
    void record(const Event& event);
};

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);
// Runs the event loop as the programs run it, without a test's pauses between its turns, for
// ms: for what must be timed as the programs time it.
void RunFor(int ms);
// Runs what the event loop already holds, up to a marker posted behind it: anything a handled
// event set off on the loop has then happened too.
bool RunQueued();

// A protocol-level client of the game and what it has been told.
struct SessionPlayer
{
    Recorder recorder;
    std::unique_ptr<Session::Client> client;

    // Joins the session at port and waits for the outcome: true once accepted.
    bool join(quint16 port, const QString& name, const Session::Timings& timings = {});
    qint32 id() const { return client->PlayerId(); }
    Session::Result send(const QByteArray& data);
};
