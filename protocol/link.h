// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"
#include "session.h"
#include "stream.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Session {

// One TCP connection speaking frames, on a stream (stream.h): it cuts what was read into frames
// where they were read, and frames what it is sent. Owned through shared_ptr so that it outlives
// a handler that lets it go from inside its own frame.
class Link final : public std::enable_shared_from_this<Link>, private Stream::Handler
{
public:
    // The body points into the read buffer: valid for the call only.
    using FrameHandler = std::function<void(Link&, Wire::Kind, QByteArrayView)>;
    using ClosedHandler = std::function<void(Link&, Result)>;

    // A peer owed more than this is dropped: four of the longest messages.
    static constexpr qsizetype MaxOwed = 4 * (Wire::MaxMessageSize + 1);

    // fd: a connected TCP socket, which the link owns from now on. context: the owner, on whose
    // event queue the closed report is posted. Null, and fd closed, when the socket cannot be made
    // non-blocking and without delay. Until startLiveness(), it is dropped as timed out once the
    // handshake time is up.
    static std::shared_ptr<Link> Create(int fd, QObject* context, const Timings& timings,
                                        FrameHandler onFrame, ClosedHandler onClosed);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Queues the frame; it goes out with whatever else this link is sent in this wake-up, in one
    // write (stream.h). False once the link is closed, or dropped for being owed more than
    // MaxOwed.
    bool send(Wire::Kind kind, QByteArrayView body)
    {
        if (closed_)
            return false;
        stream_->queue().push(kind, body);
        return stream_->queued(Wire::HeaderSize + body.size());
    }
    // After the handshake: send keep-alives and watch for silence.
    void startLiveness() { stream_->open(); }
    // Lets what is queued go out, then ends the connection; reports nothing.
    void close();
    // Ends the connection at once and reports reason, later, on the owner's queue.
    void drop(Result reason);

    // What the link holds for its peer: its queue's blocks, sent or not.
    qsizetype held() const { return stream_->held(); }
    // The player the link carries, once its owner has accepted one; 0 until then.
    qint32 playerId() const { return playerId_; }
    void setPlayerId(qint32 id) { playerId_ = id; }

private:
    Link(QObject* context, FrameHandler onFrame, ClosedHandler onClosed);
    char* space(qsizetype size) override { return reader_.space(size); }
    bool received(qsizetype size) override;
    void idle() override;
    void ended(Result reason) override;

    std::shared_ptr<Stream> stream_;
    QPointer<QObject> context_;
    FrameHandler onFrame_;
    ClosedHandler onClosed_;
    Wire::FrameReader reader_;
    bool closed_ = false; // by its owner, or dropped: nothing more is handled or reported
    qint32 playerId_ = 0;
};

// A stream's limits for a session's link.
Stream::Limits LinkLimits(const Timings& timings);

} // namespace Session
