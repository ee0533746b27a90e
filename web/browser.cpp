// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser.h"

#include "link.h"
#include "socket.h"

#include <QPointer>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using WebSocket::CloseCode;
using WebSocket::Opcode;

Browser::Browser(int fd, const Limits& limits, QObject* parent)
    : QObject(parent), fd_(fd), readable_(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read)),
      writable_(new QSocketNotifier(qintptr(fd), QSocketNotifier::Write)), limits_(limits),
      lastHeard_(Session::Now())
{
    readable_->setParent(this);
    writable_->setParent(this);
    writable_->setEnabled(false);
    connect(readable_, &QSocketNotifier::activated, this, &Browser::readSome);
    connect(writable_, &QSocketNotifier::activated, this, &Browser::write);
    connect(&ping_, &QTimer::timeout, this, &Browser::checkSilence);
    ping_.start(limits_.pingMs);
}

void Browser::start(QByteArrayView answer, QByteArrayView early)
{
    out_.append(answer);
    write();
    reader_.append(early);
    handleFrames();
}

Browser::~Browser()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QHostAddress Browser::peer() const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

// A burst of chat is one message to the page, not one for each line: a message costs the page
// more than its bytes.
void Browser::send(QByteArrayView text)
{
    if (ending_)
        return;
    const bool first = unsent_.isEmpty();
    if (first)
        Session::Link::Defer([self = QPointer<Browser>(this)] {
            if (self)
                self->flush();
        });
    // The line and the break before it in one copy, into room that doubles as it fills.
    const qsizetype at = unsent_.size();
    const qsizetype size = at + (first ? 0 : 1) + text.size();
    if (size > unsent_.capacity())
        unsent_.reserve(std::max(size, 2 * unsent_.capacity()));
    unsent_.resize(size);
    char* out = unsent_.data() + at;
    if (!first)
        *out++ = '\n';
    std::memcpy(out, text.data(), size_t(text.size()));
    if (unsentBytes() > limits_.unsentBytes)
        abort();
}

void Browser::end()
{
    closeWith(CloseCode::Normal, "the game's seat is over");
}

void Browser::abort()
{
    ending_ = true;
    unsent_.clear();
    out_.clear();
    release();
}

// A few reads per wake-up, the messages of each handled where they were read, and what they sent
// written before the loop turns again: a page that sends as fast as it can gets its turn like
// every other.
void Browser::readSome()
{
    const Session::Link::Batch batch;
    heard_ = false;
    for (int count = 0; count < Session::Socket::ReadsPerWakeUp && readOnce(); ++count) {
    }
    if (heard_)
        lastHeard_ = Session::Now();
    if (fd_ >= 0 && reader_.buffered() > 0)
        emit holding();
}

// True while the kernel may hold more for the browser.
bool Browser::readOnce()
{
    const qsizetype got = Session::Socket::Receive(fd_, reader_.space(Session::Socket::ReadChunk),
                                                   Session::Socket::ReadChunk);
    if (got == 0)
        return false;
    if (got < 0) {
        abort();
        return false;
    }
    reader_.commit(got);
    return handleFrames() && got == Session::Socket::ReadChunk;
}

// False once nothing more is to be read from the page.
bool Browser::handleFrames()
{
    Opcode opcode = Opcode::Text;
    QByteArrayView payload;
    while (fd_ >= 0 && !closing_) {
        switch (reader_.next(opcode, payload)) {
        case WebSocket::Reader::Status::NeedMore:
            return true;
        case WebSocket::Reader::Status::Message:
        case WebSocket::Reader::Status::Control:
            heard_ = true;
            handle(opcode, payload);
            break;
        case WebSocket::Reader::Status::TooBig:
            refuse(CloseCode::TooBig);
            return false;
        case WebSocket::Reader::Status::Violation:
            refuse();
            return false;
        case WebSocket::Reader::Status::NotUtf8:
            refuse(CloseCode::InvalidData);
            return false;
        }
    }
    return false;
}

// Once it has said its close, the page's messages are let go, and only its close is waited for.
void Browser::handle(Opcode opcode, QByteArrayView payload)
{
    switch (opcode) {
    case Opcode::Text:
        if (!ending_)
            onMessage(payload);
        return;
    case Opcode::Ping:
        if (!ending_) {
            WebSocket::Write(Opcode::Pong, payload, out_);
            write();
        }
        return;
    case Opcode::Close:
        // Its code said back, after the lines already said; then the connection goes.
        if (!ending_) {
            flush();
            ending_ = true;
            WebSocket::Write(Opcode::Close, payload.first(std::min<qsizetype>(payload.size(), 2)),
                             out_);
        }
        closing_ = true;
        readable_->setEnabled(false);
        return write();
    case Opcode::Binary: // only text is spoken here
        return refuse();
    default:
        return;
    }
}

// What is not UTF-8 the reader has refused already (RFC 6455 §8.1).
void Browser::onMessage(QByteArrayView text)
{
    const std::optional<Commands::Command> command = Commands::Decode(text);
    if (!command)
        return refuse();
    apply(*command);
}

// A name or a token comes first and once; moves and chat only after it.
void Browser::apply(const Commands::Command& command)
{
    const bool first = std::holds_alternative<Commands::Join>(command) ||
                       std::holds_alternative<Commands::Resume>(command);
    if (first == introduced_)
        return refuse();
    introduced_ = true;
    if (const auto* join = std::get_if<Commands::Join>(&command)) {
        emit named(*join);
    } else if (const auto* resume = std::get_if<Commands::Resume>(&command)) {
        emit resuming(resume->token);
    } else if (const auto* move = std::get_if<Commands::Move>(&command)) {
        emit moved(move->cell);
    } else if (const auto* chat = std::get_if<Commands::Chat>(&command)) {
        // No line longer than the desktop client's entry takes.
        if (chat->text.size() > Messages::MaxTypedChatLength)
            return refuse();
        emit chatted(chat->text);
    }
}

// What no page sends closes this browser's connection and nothing else. A connection failed
// waits for no answer (RFC 6455 §7.1.7): it ends once its close has gone out.
void Browser::refuse(CloseCode code)
{
    if (!ending_) {
        closeWith(code, "not a message of the game");
        // Once its close is said: the seat that goes with it then ends nothing more.
        emit broke();
    }
    closing_ = true;
    readable_->setEnabled(false);
    write();
}

// What was said before goes out ahead of the close, and nothing after it.
void Browser::closeWith(CloseCode code, QByteArrayView reason)
{
    if (ending_)
        return;
    flush();
    ending_ = true;
    WebSocket::Write(Opcode::Close, WebSocket::ClosePayload(code, reason), out_);
    write();
}

void Browser::flush()
{
    if (unsent_.isEmpty() || fd_ < 0)
        return;
    WebSocket::Write(Opcode::Text, unsent_, out_);
    // The room is kept for the next turn's lines, up to a block of the queue they go into.
    if (unsent_.capacity() > Session::Wire::FrameQueue::BlockSize)
        unsent_.clear();
    else
        unsent_.resize(0);
    write();
}

// While the kernel takes everything, bytes go straight out; once it holds back, the rest waits for
// the descriptor to become writable.
void Browser::write()
{
    if (fd_ < 0)
        return;
    if (Session::Socket::Send(fd_, out_) < 0)
        return abort();
    const bool held = !out_.isEmpty();
    if (writable_->isEnabled() != held)
        writable_->setEnabled(held);
    if (!held && closing_)
        release();
}

// A browser that is going has had one ping's time to take its last words.
void Browser::checkSilence()
{
    if (ending_ || Session::Now() - lastHeard_ >= limits_.silenceMs)
        return abort();
    WebSocket::Write(Opcode::Ping, {}, out_);
    write();
}

// The notifiers may be inside their own signal: they stop now and go with the browser.
void Browser::release()
{
    if (fd_ < 0)
        return;
    readable_->setEnabled(false);
    writable_->setEnabled(false);
    ping_.stop();
    ::close(std::exchange(fd_, -1));
    emit closed();
}
