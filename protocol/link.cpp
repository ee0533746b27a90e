// SPDX-License-Identifier: GPL-3.0-or-later
#include "link.h"

#include "socket.h"

#include <QCoreApplication>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Session {

namespace {

// What is sent is held, and each link that was sent anything writes it all at once: when the
// handling of a read's frames ends, or, sent from anywhere else, once the event loop has run what
// was due. A move answered to two players costs two writes, a burst of chat lines one write per
// reader, and the lines that a gateway's browsers sent in one wake-up one write to the host.
int Handling = 0;
bool FlushPosted = false;
// The host's link whose frames are being handled: what they make it send is counted as theirs.
Link* Answering = nullptr;
quint64 LastSerial = 0;
std::vector<std::weak_ptr<Link>> Holding;
std::vector<std::weak_ptr<Link>> Flushing; // Holding's twin, swapped in so neither reallocates
std::vector<std::function<void()>> Deferred;
std::vector<std::function<void()>> Running; // Deferred's twin

} // namespace

// No frame reads the clock: what a limit is measured from is stamped at the first sweep after it
// happened, and the limit is noticed at the first sweep after it has passed. So each limit is
// kept to within two sweeps, a fiftieth of the shortest: KEEPALIVE 5.0 to 5.1 s after the last
// send, the silence drop 20.0 to 20.1 s after the last frame came.
int Link::SweepInterval(const Timings& timings)
{
    const int shortest = std::min({timings.handshakeMs, timings.keepAliveMs, timings.silenceMs});
    return std::max(10, shortest / 100);
}

void Link::StartSweeping(QTimer& sweeper, const Timings& timings)
{
    sweeper.setTimerType(Qt::PreciseTimer);
    sweeper.start(SweepInterval(timings));
}

std::shared_ptr<Link> Link::Create(int fd, QObject* context, const Timings& timings,
                                   FrameHandler onFrame, ClosedHandler onClosed)
{
    if (!Socket::Prepare(fd)) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<Link> link(
        new Link(fd, context, timings, std::move(onFrame), std::move(onClosed)));
    link->attach();
    return link;
}

Link::Link(int fd, QObject* context, const Timings& timings, FrameHandler onFrame,
           ClosedHandler onClosed)
    : fd_(fd), context_(context), timings_(timings), onFrame_(std::move(onFrame)),
      onClosed_(std::move(onClosed)), serial_(++LastSerial), openedAt_(Session::Now()),
      lastSent_(openedAt_), lastReceived_(openedAt_)
{}

Link::~Link()
{
    release();
}

void Link::attach()
{
    std::weak_ptr<Link> weak = weak_from_this();
    // Owned by the link, not the context, so that a closing link can finish after its owner.
    readable_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read);
    QObject::connect(readable_, &QSocketNotifier::activated, readable_, [weak] {
        if (auto self = weak.lock())
            self->readFrames();
    });
    writable_ = new QSocketNotifier(QSocketNotifier::Write);
    writable_->setSocket(qintptr(fd_)); // and stays disabled until a write falls short
    QObject::connect(writable_, &QSocketNotifier::activated, writable_, [weak] {
        if (auto self = weak.lock())
            self->writeUnsent();
    });
}

// A few reads per wake-up, the frames of each handled where they were read, and what they sent
// written before the loop turns again: a peer that writes as fast as it can gets its turn like
// every other, and what it makes the link owe the others goes out between its turns instead of
// piling up behind them.
void Link::readFrames()
{
    // A handler that runs an event loop of its own would come back here, and a second read could
    // move the buffer its frame points into; the link stops reading until the outer read is done.
    if (reading_) {
        paused_ = true;
        updateReading();
        return;
    }
    auto self = shared_from_this(); // a handler may close us mid-way
    // Also when this read was handled inside another's handler, what it sent goes out as it ends,
    // so that nothing waits for the outer handler to return.
    const Batch batch;
    reading_ = true;
    Link* const outer = std::exchange(Answering, accounted_ ? this : nullptr);
    // Not past the limit that its own handling reached.
    for (int count = 0; count < Socket::ReadsPerWakeUp && reads() && readOnce(); ++count) {
    }
    Answering = outer;
    reading_ = false;
    if (std::exchange(paused_, false))
        updateReading();
}

// True while the kernel may hold more for the link.
bool Link::readOnce()
{
    const qsizetype got = Socket::Receive(fd_, reader_.space(Socket::ReadChunk), Socket::ReadChunk);
    if (got == 0)
        return false;
    if (got < 0) {
        drop(Result::ConnectionLost);
        return false;
    }
    reader_.commit(got);
    receivedSinceTick_ = true;
    return handleFrames() && got == Socket::ReadChunk;
}

// False once the link has ended, or a handler closed it: what it read after that is nobody's to
// act on.
bool Link::handleFrames()
{
    Wire::Kind kind;
    QByteArrayView body;
    while (fd_ >= 0 && !closing_) {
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

// Unless a handler of its own runs a loop, or what its frames made the host send waits too long.
bool Link::reads() const
{
    return !paused_ && sharesOver_ == 0;
}

void Link::updateReading()
{
    if (fd_ >= 0 && !closing_)
        readable_->setEnabled(reads());
}

// While the link does not read, the bytes that pile up in the kernel still show that the peer
// speaks.
bool Link::heardWithoutReading()
{
    int waiting = 0;
    if (fd_ < 0 || reads() || ::ioctl(fd_, FIONREAD, &waiting) != 0)
        return false;
    return std::exchange(waitingAtTick_, waiting) != waiting;
}

Link::Batch::Batch()
{
    ++Handling;
}

Link::Batch::~Batch()
{
    --Handling;
    FlushHeld();
}

void Link::FlushHeld()
{
    Flushing.swap(Holding);
    for (const auto& weak : Flushing) {
        if (auto link = weak.lock())
            link->flush();
    }
    Flushing.clear();
    Running.swap(Deferred);
    for (const auto& run : Running)
        run();
    Running.clear();
}

void Link::Defer(std::function<void()> run)
{
    Deferred.push_back(std::move(run));
    PostFlush();
}

bool Link::send(Wire::Kind kind, QByteArrayView body)
{
    if (fd_ < 0 || closing_)
        return false;
    const bool idle = unsent_.isEmpty();
    unsent_.push(kind, body);
    owe(Answering, Wire::HeaderSize + body.size());
    if (idle)
        hold();
    else if (unsent_.size() > MaxUnsent)
        drop(Result::ConnectionLost);
    return fd_ >= 0;
}

void Link::hold()
{
    Holding.push_back(weak_from_this());
    PostFlush();
}

void Link::PostFlush()
{
    if (Handling > 0 || std::exchange(FlushPosted, true))
        return;
    const auto flushPosted = [] {
        FlushPosted = false;
        FlushHeld();
    };
    auto* loop = QCoreApplication::instance();
    if (!loop || !QMetaObject::invokeMethod(loop, flushPosted, Qt::QueuedConnection))
        flushPosted();
}

// While the kernel takes everything, bytes go straight out; once it holds back, the rest waits
// for the descriptor to become writable, and everything after it queues behind.
bool Link::flush()
{
    if (fd_ >= 0 && !writable_->isEnabled())
        writeUnsent();
    return fd_ >= 0;
}

void Link::writeUnsent()
{
    const qsizetype sent = Socket::Send(fd_, unsent_);
    if (sent < 0) {
        drop(Result::ConnectionLost);
        return;
    }
    if (sent > 0) {
        settle(sent);
        sentSinceTick_ = true;
    }
    const bool held = !unsent_.isEmpty();
    if (writable_->isEnabled() != held)
        writable_->setEnabled(held);
    if (!held && closing_)
        release();
}

// Counts bytes just queued as from's (none: the host's own); past the limit, from is not read.
void Link::owe(Link* from, qsizetype bytes)
{
    const quint64 serial = from ? from->serial_ : 0;
    if (runs_.empty() || runs_.back().from != serial)
        runs_.push_back({serial, bytes});
    else
        runs_.back().bytes += bytes;
    if (!from)
        return;
    auto share = std::find_if(shares_.begin(), shares_.end(),
                              [serial](const Share& each) { return each.serial == serial; });
    if (share == shares_.end())
        share = shares_.insert(shares_.end(), {from->weak_from_this(), serial, 0});
    const bool wasOver = share->bytes > MaxOwedWhileReading;
    share->bytes += bytes;
    if (!wasOver && share->bytes > MaxOwedWhileReading)
        from->shareCrossed(true);
}

// The kernel took bytes from the front of the queue: the shares they counted in go down.
void Link::settle(qsizetype bytes)
{
    while (bytes > 0) {
        Run& run = runs_.front();
        const qsizetype taken = std::min(bytes, run.bytes);
        bytes -= taken;
        run.bytes -= taken;
        const auto share = std::find_if(shares_.begin(), shares_.end(), [&run](const Share& each) {
            return each.serial == run.from;
        });
        if (share != shares_.end()) {
            const bool wasOver = share->bytes > MaxOwedWhileReading;
            share->bytes -= taken;
            if (wasOver && share->bytes <= MaxOwedWhileReading)
                if (auto from = share->from.lock())
                    from->shareCrossed(false);
            if (share->bytes == 0)
                shares_.erase(share);
        }
        if (run.bytes == 0)
            runs_.pop_front();
    }
}

bool Link::holdsUpAPeer() const
{
    return std::any_of(shares_.begin(), shares_.end(),
                       [](const Share& share) { return share.bytes > MaxOwedWhileReading; });
}

void Link::shareCrossed(bool over)
{
    sharesOver_ += over ? 1 : -1;
    if (sharesOver_ == (over ? 1 : 0))
        updateReading();
}

void Link::tick(qint64 now)
{
    const bool heard = heardWithoutReading();
    if (std::exchange(receivedSinceTick_, false) || heard)
        lastReceived_ = now;
    if (std::exchange(sentSinceTick_, false))
        lastSent_ = now;
    if (live_ && fd_ >= 0 && !closing_) {
        // Silent, or so stuck that a peer it holds up would wait for ever.
        if (now - lastReceived_ >= timings_.silenceMs ||
            (holdsUpAPeer() && now - lastSent_ >= timings_.silenceMs))
            drop(Result::TimedOut);
        else if (now - lastSent_ >= timings_.keepAliveMs)
            send(Wire::Kind::KeepAlive, {});
    }
    // Ticks come from the event loop, so while a handler runs, this is a loop that the handler
    // opened: what is held goes out now, keep-alives included, rather than once it returns.
    if (Handling > 0)
        FlushHeld();
}

void Link::close()
{
    if (fd_ < 0 || closing_ || !flush())
        return;
    if (unsent_.isEmpty())
        return release();
    // A peer that never takes the rest is not waited for past the silence limit.
    closing_ = shared_from_this();
    readable_->setEnabled(false);
    std::weak_ptr<Link> weak = closing_;
    QTimer::singleShot(timings_.silenceMs, writable_, [weak] {
        if (auto self = weak.lock())
            self->release();
    });
}

void Link::drop(Result reason)
{
    // A link its owner closed reports nothing, even when the rest of what it held cannot go out.
    const bool report = !closing_;
    if (fd_ < 0)
        return;
    release();
    if (!report)
        return;
    // Reported from the event loop, never from inside the owner's own call.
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

// The notifiers may be inside their own signal, so they go later; the descriptor goes now.
void Link::release()
{
    if (fd_ < 0)
        return;
    for (QSocketNotifier* notifier :
         {std::exchange(readable_, nullptr), std::exchange(writable_, nullptr)}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    ::close(std::exchange(fd_, -1));
    unsent_.clear();
    runs_.clear();
    for (const Share& share : std::exchange(shares_, {})) {
        if (share.bytes <= MaxOwedWhileReading)
            continue;
        if (auto from = share.from.lock())
            from->shareCrossed(false);
    }
    std::exchange(closing_, nullptr); // last: may end this very link
}

} // namespace Session
