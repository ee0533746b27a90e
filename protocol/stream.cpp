// SPDX-License-Identifier: GPL-3.0-or-later
#include "stream.h"

#include "session.h"
#include "socket.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace Session {

namespace {

constexpr qint64 Never = std::numeric_limits<qint64>::max();

} // namespace

// What the event loop's streams share: the outbox, which writes each stream that was sent
// anything once the reads of a wake-up are handled, or, sent from anywhere else (a timer, a
// click), once the loop has run what was due; and the one timer, set for the stream due first.
struct Stream::Loop
{
    static Loop& Get()
    {
        thread_local Loop loop;
        return loop;
    }

    void hold(Stream* stream)
    {
        held.push_back(stream);
        // Also from inside a read: a handler may run a loop of its own, in which the posted
        // flush sends what it said meanwhile.
        if (std::exchange(flushPosted, true))
            return;
        auto* application = QCoreApplication::instance();
        const auto posted = [] {
            Get().flushPosted = false;
            Get().flush();
        };
        if (!application || !QMetaObject::invokeMethod(application, posted, Qt::QueuedConnection))
            posted();
    }

    void flush()
    {
        while (!held.empty()) {
            flushing.swap(held);
            // By index: a stream may go in its own flush, and its slot is emptied.
            for (size_t i = 0; i < flushing.size(); ++i) {
                if (Stream* stream = std::exchange(flushing[i], nullptr)) {
                    stream->held_ = false;
                    stream->flush();
                }
            }
            flushing.clear();
        }
    }

    void forget(Stream* stream)
    {
        for (auto* list : {&held, &flushing})
            std::replace(list->begin(), list->end(), stream, static_cast<Stream*>(nullptr));
        if (stream->scheduled_ >= 0)
            due.erase({stream->scheduled_, stream});
    }

    void schedule(Stream* stream, qint64 at)
    {
        if (stream->scheduled_ >= 0)
            due.erase({stream->scheduled_, stream});
        stream->scheduled_ = at;
        if (at == Never) {
            stream->scheduled_ = -1;
            return;
        }
        due.insert({at, stream});
        arm();
    }

    void arm()
    {
        if (due.empty())
            return;
        if (!timer) {
            if (!QCoreApplication::instance())
                return;
            timer = new QTimer(QCoreApplication::instance());
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, [] { Get().expire(); });
        }
        const qint64 first = due.begin()->first;
        if (timer->isActive() && armedFor <= first)
            return;
        armedFor = first;
        timer->start(int(std::clamp<qint64>(first - Now(), 0, std::numeric_limits<int>::max())));
    }

    void expire()
    {
        armedFor = Never;
        const qint64 now = Now();
        while (!due.empty() && due.begin()->first <= now) {
            Stream* stream = due.begin()->second;
            due.erase(due.begin());
            stream->scheduled_ = -1;
            stream->check(now);
        }
        // From a loop that a handler runs inside a read: what it said goes out now.
        if (reads > 0)
            flush();
        arm();
    }

    int reads = 0; // reads under way, one inside another's handler included
    bool flushPosted = false;
    std::vector<Stream*> held;
    std::vector<Stream*> flushing; // held's twin, swapped in so neither reallocates
    std::set<std::pair<qint64, Stream*>> due;
    QPointer<QTimer> timer;
    qint64 armedFor = Never;
};

std::shared_ptr<Stream> Stream::Create(int fd, const Limits& limits, Handler* handler)
{
    if (!Socket::Prepare(fd)) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<Stream> stream(new Stream(fd, limits, handler));
    stream->attach();
    return stream;
}

Stream::Stream(int fd, const Limits& limits, Handler* handler)
    : fd_(fd), limits_(limits), handler_(handler), openedAt_(Now()),
      introduceBy_(openedAt_ + limits.openingMs), lastSent_(openedAt_), lastHeard_(openedAt_),
      lastTaken_(openedAt_)
{}

Stream::~Stream()
{
    handler_ = nullptr;
    release(Result::Ok);
    Loop::Get().forget(this);
}

void Stream::attach()
{
    std::weak_ptr<Stream> weak = weak_from_this();
    // Owned by the stream, not its handler, so that a draining stream can finish after it.
    readable_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read);
    QObject::connect(readable_, &QSocketNotifier::activated, readable_, [weak] {
        if (auto self = weak.lock())
            self->read();
    });
    writable_ = new QSocketNotifier(QSocketNotifier::Write);
    writable_->setSocket(qintptr(fd_)); // and stays disabled until a write falls short
    QObject::connect(writable_, &QSocketNotifier::activated, writable_, [weak] {
        if (auto self = weak.lock())
            self->write();
    });
    schedule();
}

void Stream::awaitIntroduction(int ms)
{
    introduceBy_ = Now() + ms;
    schedule();
}

// The one place a phase changes: what each phase reads, and which limit it is timed by.
void Stream::enter(Phase phase)
{
    if (phase_ == phase || phase_ == Phase::Closed)
        return;
    phase_ = phase;
    if (phase == Phase::Open) {
        lastHeard_ = lastSent_ = Now();
    } else if (phase == Phase::Draining) {
        readable_->setEnabled(false);
        draining_ = shared_from_this();
        lastTaken_ = Now();
    }
    schedule();
}

// A few reads per wake-up, what each brought handled where it was read, and what that sent
// written before the loop turns again: a peer that writes as fast as it can gets its turn like
// every other, and what it makes the host owe the others goes out between its turns.
void Stream::read()
{
    // A handler that runs an event loop of its own would come back here, and a second read could
    // move the buffer it reads from: the stream waits for the outer read to end.
    if (reading_) {
        paused_ = true;
        readable_->setEnabled(false);
        return;
    }
    auto self = shared_from_this(); // its handler may let it go mid-way
    Loop& loop = Loop::Get();
    ++loop.reads;
    reading_ = true;
    for (int count = 0; count < Socket::ReadsPerWakeUp && readOnce(); ++count) {
    }
    reading_ = false;
    --loop.reads;
    // Also a read inside another's handler: what it sent goes out as it ends.
    loop.flush();
    if (std::exchange(paused_, false) && isOpen())
        readable_->setEnabled(true);
}

// True while the kernel may hold more for the stream.
bool Stream::readOnce()
{
    if (!isOpen() || !handler_)
        return false;
    const qsizetype got =
        Socket::Receive(fd_, handler_->space(Socket::ReadChunk), Socket::ReadChunk);
    if (got == 0)
        return false;
    if (got < 0) {
        drop(Result::ConnectionLost);
        return false;
    }
    lastHeard_ = Now();
    return handler_->received(got) && isOpen() && got == Socket::ReadChunk;
}

bool Stream::owedTooMuch()
{
    drop(Result::ConnectionLost);
    return false;
}

void Stream::hold()
{
    if (std::exchange(held_, true) || phase_ == Phase::Closed)
        return;
    Loop::Get().hold(this);
}

// While the kernel takes everything, bytes go straight out; once it holds back, the rest waits
// for the descriptor to become writable, and everything after it queues behind.
void Stream::flush()
{
    if (handler_ && isOpen())
        handler_->compose();
    if (fd_ >= 0 && !writable_->isEnabled())
        write();
}

void Stream::write()
{
    const qsizetype sent = Socket::Send(fd_, unsent_);
    if (sent < 0)
        return drop(Result::ConnectionLost);
    if (sent > 0) {
        written_ += sent;
        lastSent_ = lastTaken_ = Now();
    }
    const bool held = !unsent_.isEmpty();
    if (writable_->isEnabled() != held)
        writable_->setEnabled(held);
    if (!held && phase_ == Phase::Draining)
        release(Result::Ok);
}

void Stream::close()
{
    if (!isOpen())
        return;
    if (handler_)
        handler_->compose();
    enter(Phase::Draining);
    flush();
}

void Stream::drop(Result reason)
{
    release(reason);
}

void Stream::detach()
{
    handler_ = nullptr;
    if (phase_ != Phase::Draining)
        release(Result::Ok);
}

// Timed by the loop's timer, at the first of its limits.
void Stream::check(qint64 now)
{
    switch (phase_) {
    case Phase::Opening:
        if (now >= introduceBy_)
            return drop(Result::TimedOut);
        break;
    case Phase::Open:
        if (paused_) // not read, so not silent
            lastHeard_ = now;
        if (now - lastHeard_ >= limits_.silenceMs || stuck(now, limits_.stuckMs))
            return drop(Result::TimedOut);
        if (now - quietSince() >= limits_.keepAliveMs && handler_) {
            lastKept_ = now;
            handler_->idle();
        }
        break;
    case Phase::Draining:
        if (stuck(now, limits_.silenceMs))
            return release(Result::TimedOut);
        break;
    case Phase::Closed:
        return;
    }
    schedule();
}

// Owed, and nothing of it taken off the kernel's send queue for limitMs. However slowly the peer
// reads, what the kernel hands on is progress, even while our writes wait for room.
bool Stream::stuck(qint64 now, int limitMs)
{
    int kernelHolds = 0;
    if (::ioctl(fd_, SIOCOUTQ, &kernelHolds) != 0)
        kernelHolds = 0;
    const qint64 taken = written_ - kernelHolds;
    if (taken != takenAtCheck_) {
        takenAtCheck_ = taken;
        lastTaken_ = now;
    }
    owed_ = kernelHolds > 0 || !unsent_.isEmpty();
    return owed_ && now - lastTaken_ >= limitMs;
}

qint64 Stream::due() const
{
    const bool owed = owed_ || !unsent_.isEmpty();
    switch (phase_) {
    case Phase::Opening:
        return introduceBy_;
    case Phase::Open:
        return std::min({quietSince() + limits_.keepAliveMs, lastHeard_ + limits_.silenceMs,
                         owed ? lastTaken_ + limits_.stuckMs : Never});
    case Phase::Draining:
        return owed ? lastTaken_ + limits_.silenceMs : Never;
    case Phase::Closed:
        break;
    }
    return Never;
}

qint64 Stream::quietSince() const
{
    return std::max(limits_.asksPeer ? lastHeard_ : lastSent_, lastKept_);
}

// Limits only move later as the peer speaks and reads, so a stream looked at too early is only
// looked at again: nothing on the way of a frame touches the timer.
void Stream::schedule()
{
    const qint64 at = due();
    if (scheduled_ >= 0 && scheduled_ <= at)
        return;
    Loop::Get().schedule(this, at);
}

// The notifiers may be inside their own signal, so they go later; the descriptor goes now. The
// handler hears last: it may let the stream go.
void Stream::release(Result reason)
{
    if (phase_ == Phase::Closed)
        return;
    phase_ = Phase::Closed;
    for (QSocketNotifier* notifier :
         {std::exchange(readable_, nullptr), std::exchange(writable_, nullptr)}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    ::close(std::exchange(fd_, -1));
    unsent_.clear();
    Loop::Get().schedule(this, Never);
    const auto keep = std::exchange(draining_, nullptr); // until the end of this call
    if (Handler* handler = std::exchange(handler_, nullptr))
        handler->ended(reason);
}

} // namespace Session
