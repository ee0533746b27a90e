// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

namespace Session {

Stream::Limits LinkLimits(const Timings& timings)
{
    return {timings.handshakeMs, timings.keepAliveMs, timings.silenceMs,
            StuckLimitMs(timings.silenceMs), Link::MaxOwed};
}

std::shared_ptr<Link> Link::Create(int fd, QObject* context, const Timings& timings,
                                   FrameHandler onFrame, ClosedHandler onClosed)
{
    std::shared_ptr<Link> link(new Link(context, std::move(onFrame), std::move(onClosed)));
    link->stream_ = Stream::Create(fd, LinkLimits(timings), link.get());
    return link->stream_ ? link : nullptr;
}

Link::Link(QObject* context, FrameHandler onFrame, ClosedHandler onClosed)
    : context_(context), onFrame_(std::move(onFrame)), onClosed_(std::move(onClosed))
{}

Link::~Link()
{
    if (stream_)
        stream_->detach();
}

// False once the link has ended, or a handler closed it: what it read after that is nobody's to
// act on.
bool Link::received(qsizetype size)
{
    auto self = shared_from_this(); // a handler may let us go
    reader_.commit(size);
    Wire::Kind kind;
    QByteArrayView body;
    while (!closed_) {
        const auto status = reader_.next(kind, body);
        if (status == Wire::FrameReader::Status::NeedMore)
            return true;
        if (status == Wire::FrameReader::Status::Violation) {
            drop(Result::ProtocolViolation);
            break;
        }
        onFrame_(*this, kind, body);
    }
    return false;
}

void Link::idle()
{
    send(Wire::Kind::KeepAlive, {});
}

void Link::close()
{
    if (!std::exchange(closed_, true))
        stream_->close();
}

void Link::drop(Result reason)
{
    stream_->drop(reason);
}

// Reported from the event loop, never from inside the owner's own call; a link its owner closed
// reports nothing, even when the rest of what it held cannot go out.
void Link::ended(Result reason)
{
    if (std::exchange(closed_, true))
        return;
    std::weak_ptr<Link> weak = weak_from_this();
    if (context_)
        QMetaObject::invokeMethod(
            context_,
            [weak, reason] {
                if (auto self = weak.lock())
                    self->onClosed_(*self, reason);
            },
            Qt::QueuedConnection);
}

} // namespace Session
