// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "session.h"

#include <QPointer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace Session {

// One TCP connection speaking frames: reads them whole, writes them without blocking, keeps the
// connection alive and notices a silent or stuck peer. Owned through shared_ptr so that it outlives
// a handler that closes it from inside its own frame.
class Link : public std::enable_shared_from_this<Link>
{
public:
    using FrameHandler = std::function<void(Link&, Wire::Kind, const QByteArray&)>;
    using ClosedHandler = std::function<void(Link&, Result)>;

    // A peer that stops reading is dropped once this much waits to be sent.
    static constexpr qint64 MaxUnsent = 64 * 1024 * 1024;

    // context: the owner, on whose event queue the closed report is posted.
    static std::shared_ptr<Link> Create(QTcpSocket* socket, QObject* context,
                                        const Timings& timings, FrameHandler onFrame,
                                        ClosedHandler onClosed);
    ~Link();

    // Goes out at once; while frames are being handled, together with whatever else the handling
    // sends this link, once it is done.
    bool send(Wire::Kind kind, QByteArrayView body);
    // After the handshake: send keep-alives and watch for silence.
    void startLiveness() { live_ = true; }
    // Runs the liveness checks; called by the owner's sweep timer.
    void tick(qint64 now);
    // Lets what is queued go out, then ends the connection; reports nothing.
    void close();
    // Ends the connection at once and reports reason, later, on the owner's queue.
    void drop(Result reason);

    qint64 openedAt() const { return openedAt_; }

    static qint64 Now();
    // How often an owner runs tick(): often enough to keep every limit to within a quarter.
    static int SweepInterval(const Timings& timings);

private:
    Link(QTcpSocket* socket, QObject* context, const Timings& timings, FrameHandler onFrame,
         ClosedHandler onClosed);
    void attach();
    void detach();
    void readFrames();
    bool flush();
    static void FlushHeld();

    QTcpSocket* socket_;
    QPointer<QObject> context_;
    const Timings& timings_;
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    Wire::FrameReader reader_;
    QByteArray held_; // frames not yet handed to the socket
    bool live_ = false;
    qint64 openedAt_;
    qint64 lastSent_;
    qint64 lastReceived_;
};

} // namespace Session
