// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "session.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace Session {

// One TCP connection speaking frames: reads them whole, writes them without blocking, keeps the
// connection alive and notices a silent or stuck peer. It reads and writes the descriptor itself,
// behind socket notifiers, so that a read is one system call and the frames are handled where
// they were read. Owned through shared_ptr so that it outlives a handler that closes it from
// inside its own frame.
class Link : public std::enable_shared_from_this<Link>
{
public:
    // The body points into the read buffer: valid for the call only.
    using FrameHandler = std::function<void(Link&, Wire::Kind, QByteArrayView)>;
    using ClosedHandler = std::function<void(Link&, Result)>;

    // A peer that stops reading is dropped once this much waits to be sent.
    static constexpr qint64 MaxUnsent = 64 * 1024 * 1024;
    // A peer that is owed more than this is not read from until it has taken the rest; see
    // readOnlyWhileTaking().
    static constexpr qsizetype MaxOwedWhileReading = 4 * 1024 * 1024;

    // fd: a connected TCP socket, which the link owns from now on. context: the owner, on whose
    // event queue the closed report is posted. Null, and fd closed, when the socket cannot be made
    // non-blocking and without delay.
    static std::shared_ptr<Link> Create(int fd, QObject* context, const Timings& timings,
                                        FrameHandler onFrame, ClosedHandler onClosed);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Goes out at once; while frames are being handled, together with whatever else the handling
    // sends this link, once it is done.
    bool send(Wire::Kind kind, QByteArrayView body);
    // After the handshake: send keep-alives and watch for silence.
    void startLiveness() { live_ = true; }
    // The host's side: read from the peer only while it is owed at most MaxOwedWhileReading, so
    // that a peer that does not take what it is sent cannot make the host owe its other peers
    // more. Never both sides of a connection, or each could wait for the other: the client side
    // always reads.
    void readOnlyWhileTaking() { readsOnlyWhileTaking_ = true; }
    // Runs the liveness checks; called by the owner's sweep timer.
    void tick(qint64 now);
    // Lets what is queued go out, then ends the connection; reports nothing.
    void close();
    // Ends the connection at once and reports reason, later, on the owner's queue.
    void drop(Result reason);

    qint64 openedAt() const { return openedAt_; }
    // What the link holds for its peer: its queue's blocks, sent or not.
    qsizetype held() const { return unsent_.held(); }
    // The player the link carries, once its owner has accepted one; 0 until then.
    qint32 playerId() const { return playerId_; }
    void setPlayerId(qint32 id) { playerId_ = id; }

    // Session::Now(), by the name the gateway reads it by.
    static qint64 Now() { return Session::Now(); }
    // Starts an owner's sweeper, which runs tick() on its links; see SweepInterval().
    static void StartSweeping(QTimer& sweeper, const Timings& timings);

private:
    Link(int fd, QObject* context, const Timings& timings, FrameHandler onFrame,
         ClosedHandler onClosed);
    void attach();
    void readFrames();
    bool readOnce();
    bool handleFrames();
    void updateReading();
    bool heardWithoutReading();
    bool flush();
    void writeUnsent();
    void checkOwed();
    void release();
    static void FlushHeld();
    static int SweepInterval(const Timings& timings);

    int fd_;
    QPointer<QObject> context_;
    const Timings timings_; // its own: a closing link outlives its owner
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr; // enabled only while the kernel holds back bytes
    Wire::FrameReader reader_;
    Wire::FrameQueue unsent_; // frames not yet taken by the kernel
    bool reading_ = false;
    bool paused_ = false; // reading stopped until the outer read is done
    bool readsOnlyWhileTaking_ = false;
    bool owedTooMuch_ = false; // and so not read from
    int waitingAtTick_ = 0;    // what the kernel held for a link that was not reading
    bool live_ = false;
    std::shared_ptr<Link> closing_; // keeps a closed link until what it holds has gone out
    // Noted as they happen and timed by tick(), so that no frame costs a clock read.
    bool receivedSinceTick_ = false;
    bool sentSinceTick_ = false;
    qint32 playerId_ = 0;
    qint64 openedAt_;
    qint64 lastSent_;
    qint64 lastReceived_;
};

} // namespace Session
