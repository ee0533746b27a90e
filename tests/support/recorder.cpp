// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>

// Turns a session's callbacks into a list of events that a test can count, read and wait for.
// Callbacks go through record, which appends to events and then runs onEvent. The waits keep the
// event loop turning so that callbacks can arrive meanwhile. Counts cover the whole list, so a
// wait for a new event needs the count from before it, plus one.
int Recorder::count(Event::Type type) const
{
    return int(std::count_if(events.begin(), events.end(),
                             [type](const Event& event) { return event.type == type; }));
}

std::vector<QByteArray> Recorder::received() const
{
    std::vector<QByteArray> data;
    for (const Event& event : events) {
        if (event.type == Event::Receive)
            data.push_back(event.data);
    }
    return data;
}

bool Recorder::waitFor(Event::Type type, int n, int timeoutMs) const
{
    return WaitFor([&] { return count(type) >= n; }, timeoutMs);
}

void Recorder::ConnectComplete(Session::Result result)
{
    record({Event::ConnectComplete, 0, {}, result});
}

void Recorder::CreatePlayer(qint32 playerId)
{
    record({Event::CreatePlayer, playerId, {}, Session::Result::Ok});
}

void Recorder::DestroyPlayer(qint32 playerId)
{
    record({Event::DestroyPlayer, playerId, {}, Session::Result::Ok});
}

void Recorder::Receive(QByteArrayView data, qint32 senderId)
{
    // A view owns no bytes, so they are copied to outlast the call.
    record({Event::Receive, senderId, data.toByteArray(), Session::Result::Ok});
}

void Recorder::TerminateSession(Session::Result result)
{
    record({Event::TerminateSession, 0, {}, result});
}

void Recorder::record(const Event& event)
{
    // Stored first, so that onEvent already finds the event in count and received.
    events.push_back(event);
    if (onEvent)
        onEvent(events.back());
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunQueued()
{
    // Twice: what ran at the first marker may have queued more, such as a closed link's report.
    for (int round = 0; round < 2; ++round) {
        bool reached = false;
        // Events of equal priority run in posting order, so what was queued earlier has run once
        // the marker does.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        if (!WaitFor([&reached] { return reached; }))
            return false;
    }
    // Objects given to deleteLater go now, not when control returns to an outer loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

bool SessionPlayer::join(quint16 port, const QString& name, const Session::Timings& timings)
{
    // Cleared before joining because the outcome is read from the front: an earlier join's
    // ConnectComplete would pass for this one's.
    recorder.events.clear();
    client = JoinSession(port, name, recorder, timings);
    return client && recorder.waitFor(Event::ConnectComplete) &&
           recorder.events.front().result == Session::Result::Ok;
}

Session::Result SessionPlayer::send(const QByteArray& data)
{
    return client->Send(data);
}
