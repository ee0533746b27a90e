// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "session.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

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
    // What one peer's frames may make the host owe any peer, itself included, while it is read;
    // see readOnlyWhileItsFramesAreTaken().
    static constexpr qsizetype MaxOwedWhileReading = 4 * 1024 * 1024;

    // fd: a connected TCP socket, which the link owns from now on. context: the owner, on whose
    // event queue the closed report is posted. Null, and fd closed, when the socket cannot be made
    // non-blocking and without delay.
    static std::shared_ptr<Link> Create(int fd, QObject* context, const Timings& timings,
                                        FrameHandler onFrame, ClosedHandler onClosed);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Queues the frame; it goes out with whatever else this link is sent meanwhile, in one write:
    // sent from the handling of a read's frames, once that read's frames are all handled; sent
    // from anywhere else, once the event loop has run what was already due (at once without an
    // application object); from a handler that runs an event loop of its own, at the next tick.
    // Behind bytes the kernel holds back it waits for the descriptor to take more. False once the
    // link is closed, or dropped for holding more than MaxUnsent.
    bool send(Wire::Kind kind, QByteArrayView body);
    // After the handshake: send keep-alives and watch for silence.
    void startLiveness() { live_ = true; }
    // The host's side: what handling this peer's frames sends any link is counted there as this
    // peer's, and while it is more than MaxOwedWhileReading in some link's queue, this peer is
    // not read. So no peer, however fast it sends and reads its own answers, makes the host owe
    // another more than that. A peer that holds up another so and takes nothing of what it is
    // owed for the silence limit is dropped as stuck. Never both sides of a connection, or each
    // could wait for the other: a client always reads.
    void readOnlyWhileItsFramesAreTaken() { accounted_ = true; }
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

    // Runs once the frames being handled now have been and what they sent has gone out, or, said
    // outside any handling, once the loop has run what is due: so that what one wake-up says on
    // other connections, as the gateway's to its pages, leaves together too.
    static void Defer(std::function<void()> run);
    // What links are sent while one lives is held, and goes out, with what was deferred, as it
    // ends, as what a read's handlers send does: so that what another kind of connection's read
    // makes the host send, as a gateway's page's, leaves in one write a link and at once.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };
    // Starts an owner's sweeper, which runs tick() on its links; see SweepInterval().
    static void StartSweeping(QTimer& sweeper, const Timings& timings);

private:
    Link(int fd, QObject* context, const Timings& timings, FrameHandler onFrame,
         ClosedHandler onClosed);
    void attach();
    void readFrames();
    bool readOnce();
    bool handleFrames();
    bool reads() const;
    void updateReading();
    bool heardWithoutReading();
    void hold();
    bool flush();
    void writeUnsent();
    void owe(Link* from, qsizetype bytes);
    void settle(qsizetype bytes);
    bool holdsUpAPeer() const;
    void shareCrossed(bool over);
    void release();
    static void FlushHeld();
    static void PostFlush();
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
    // Whose frames the bytes of unsent_ answer, in order: a run of bytes for each peer in turn,
    // and how many each peer has there in all. Bytes the link was sent of the host's own accord
    // answer nobody's.
    struct Run
    {
        quint64 from; // a link's serial_, or 0
        qsizetype bytes;
    };
    struct Share
    {
        std::weak_ptr<Link> from;
        quint64 serial;
        qsizetype bytes;
    };
    std::deque<Run> runs_;
    std::vector<Share> shares_;
    const quint64 serial_;
    bool accounted_ = false;
    int sharesOver_ = 0; // queues in which this link's frames are over the limit
    bool reading_ = false;
    bool paused_ = false;   // reading stopped until the outer read is done
    int waitingAtTick_ = 0; // what the kernel held for a link that was not reading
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
