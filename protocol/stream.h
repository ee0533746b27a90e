// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "results.h"

#include <memory>

class QSocketNotifier;

namespace Session {

// How long a peer owed something may take nothing of it: long enough for a reader at 64 KiB/s
// behind the largest receive buffer the kernel grows to tell of its reading.
constexpr int StuckLimitMs(int silenceMs)
{
    return 4 * silenceMs;
}

// One TCP connection from accept to close: its descriptor and notifiers, a few reads of it per
// wake-up into its handler's buffer, the queue of what it owes its peer, how fast the peer takes
// that, and drain-then-close. Its handler (a session's link, a gateway's page) only says where to
// read and what to make of what came.
//
//   accept ──► Opening ──open()──► Open ──close()──► Draining ──drained──► Closed
//                 │                  │                  │                   ▲
//                 └──────────────────┴──── drop(why) ───┴───────────────────┘
//
// One timer per event loop wakes it when one of its limits is due, never before: an idle
// connection costs a wake-up per keep-alive. What its handlers send in one wake-up leaves in one
// write per peer, through the loop's outbox, once the reads of that wake-up are handled.
//
// Owned through shared_ptr: a connection that drains outlives its handler, and one whose handler
// lets it go from inside its own read lives to the end of that read.
class Stream : public std::enable_shared_from_this<Stream>
{
public:
    enum class Phase {
        Opening,  // not yet introduced: its hello, its head or its name is awaited
        Open,     // introduced: kept alive and watched for silence
        Draining, // its last words said: read no more, closed once they have gone
        Closed,
    };

    struct Limits
    {
        int openingMs = 10'000;  // to be introduced in
        int keepAliveMs = 5'000; // nothing sent for this long: the handler says something
        // Nothing heard for this long while read: gone. Also how long a draining peer that takes
        // nothing is waited for.
        int silenceMs = 20'000;
        // Owed, and nothing of it taken off the kernel's queue for this long: gone. The kernel
        // tells a sender of the room a read made only once half the peer's receive buffer is
        // free, which for a slow reader behind a large buffer is many seconds.
        int stuckMs = 80'000;
        // A peer owed more than this is dropped: it reads far slower than it is sent to, or not
        // at all. Checked once a frame joins others it still owes, so one longest message always
        // goes.
        qsizetype maxOwed = 64 * 1024 * 1024;
        // The keep-alive asks for an answer, as a WebSocket's ping does: it is said when nothing
        // was heard for keepAliveMs, rather than when nothing was sent.
        bool asksPeer = false;
    };

    class Handler
    {
    public:
        // Room for size more bytes at the end of the handler's buffer.
        virtual char* space(qsizetype size) = 0;
        // size bytes came there: handle what is whole. False once nothing more is to be read.
        virtual bool received(qsizetype size) = 0;
        // Just before the stream writes: what was said in this wake-up goes into its queue.
        virtual void compose() {}
        // Open, and nothing sent (or heard, where the keep-alive asks) for keepAliveMs.
        virtual void idle() {}
        // Closed, once: Ok after a close() has drained, why otherwise. The last call the stream
        // makes; the handler may let the stream go in it.
        virtual void ended(Result reason) = 0;

    protected:
        ~Handler() = default;
    };

    // fd: a connected TCP socket, which the stream owns from now on. Null, and fd closed, when it
    // cannot be made non-blocking and without delay.
    static std::shared_ptr<Stream> Create(int fd, const Limits& limits, Handler* handler);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    Phase phase() const { return phase_; }
    bool isOpen() const { return phase_ == Phase::Opening || phase_ == Phase::Open; }
    // Still opening, it has ms from now to be introduced in.
    void awaitIntroduction(int ms);
    // It has been introduced.
    void open() { enter(Phase::Open); }

    // What waits to go out; a caller writes into it, then says so with queued().
    Wire::FrameQueue& queue() { return unsent_; }
    // The bytes just put in the queue go out with whatever else this wake-up says. False, and the
    // stream dropped, once they join others it still owes past the bound.
    bool queued(qsizetype bytes)
    {
        if (!isOpen())
            return false;
        if (unsent_.size() > limits_.maxOwed && unsent_.size() > bytes)
            return owedTooMuch();
        if (!held_)
            hold();
        return true;
    }
    // The handler has something to compose: asked before the stream next writes.
    void hold();
    // What it owes its peer and the kernel has not taken yet.
    qsizetype unsent() const { return unsent_.size(); }
    // What the queue holds for it, taken or not.
    qsizetype held() const { return unsent_.held(); }

    // Lets what is queued go out, then ends the connection: Ok is reported once it has.
    void close();
    // Ends the connection at once, with what it holds; reason is reported.
    void drop(Result reason);
    // The handler goes: nothing more is reported to it. A stream that drains goes on alone.
    void detach();

private:
    struct Loop;
    friend struct Loop;

    Stream(int fd, const Limits& limits, Handler* handler);
    void attach();
    void enter(Phase phase);
    bool owedTooMuch();
    void read();
    bool readOnce();
    void flush();
    void write();
    void check(qint64 now);
    bool stuck(qint64 now, int limitMs);
    qint64 quietSince() const;
    qint64 due() const;
    void schedule();
    void release(Result reason);

    int fd_;
    Limits limits_;
    Handler* handler_;
    Phase phase_ = Phase::Opening;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr; // enabled only while the kernel holds back bytes
    Wire::FrameQueue unsent_;             // what the kernel has not yet taken
    std::shared_ptr<Stream> draining_;    // keeps a draining stream until it has closed
    bool reading_ = false;
    bool paused_ = false;   // a handler ran a loop of its own: read again once the outer read ends
    bool held_ = false;     // in the outbox
    qint64 scheduled_ = -1; // when the loop's timer looks at it next; -1: not at all
    qint64 openedAt_;
    qint64 introduceBy_;
    qint64 lastKept_ = 0; // the last keep-alive
    qint64 lastSent_;
    qint64 lastHeard_;
    // Progress of the peer's reading: what the kernel has taken off its send queue.
    qint64 written_ = 0;
    qint64 takenAtCheck_ = 0;
    qint64 lastTaken_;
    bool owed_ = false; // the kernel held bytes for it when last looked at
};

} // namespace Session
