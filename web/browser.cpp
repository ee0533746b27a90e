// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser.h"

#include <algorithm>
#include <cstring>

using WebSocket::CloseCode;
using WebSocket::Opcode;

namespace {

Session::Stream::Limits StreamLimits(const Browser::Limits& limits)
{
    return {limits.headMs,      limits.pingMs,
            limits.silenceMs,   Session::StuckLimitMs(limits.silenceMs),
            limits.unsentBytes, true};
}

} // namespace

Browser::Browser(int fd, const QHostAddress& from, const Limits& limits, QObject* parent)
    : QObject(parent), from_(from), limits_(limits),
      stream_(Session::Stream::Create(fd, StreamLimits(limits), this))
{
    if (!stream_)
        stage_ = Stage::Gone;
}

Browser::~Browser()
{
    if (stream_)
        stream_->detach();
}

void Browser::reply(QByteArrayView answer)
{
    if (stage_ != Stage::Head)
        return;
    stage_ = Stage::Replying;
    stream_->queue().append(answer);
    stream_->close();
}

void Browser::upgrade(QByteArrayView answer)
{
    if (stage_ != Stage::Head)
        return;
    stage_ = Stage::Unnamed;
    stream_->awaitIntroduction(limits_.nameMs);
    say(Opcode::Continuation, answer); // the handshake's answer, not a frame
    handleFrames();
}

// A burst of chat is one message to the page, not one for each line: a message costs the page
// more than its bytes.
void Browser::send(QByteArrayView text)
{
    if (ending_ || stage_ == Stage::Gone)
        return;
    const bool first = unsent_.isEmpty();
    if (first)
        stream_->hold();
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
    stage_ = Stage::Gone;
    unsent_.clear();
    if (stream_)
        stream_->drop(Session::Result::ConnectionLost);
}

bool Browser::received(qsizetype size)
{
    reader_.commit(size);
    const bool more = stage_ == Stage::Head ? readHead() : handleFrames();
    if (more && reader_.buffered() > 0 && stage_ != Stage::Head)
        emit holding();
    return more;
}

// The head is only looked at until it has come whole: it may come in pieces.
bool Browser::readHead()
{
    const QByteArrayView unread = reader_.unread();
    const Request::Head head =
        Request::Parse(unread.first(std::min(unread.size(), Request::MaxHeadSize)));
    if (head.status == Request::Head::Status::Incomplete)
        return true;
    if (head.status == Request::Head::Status::Whole)
        reader_.skip(head.size);
    emit requested(head);
    return stage_ == Stage::Unnamed && stream_->isOpen();
}

// False once nothing more is to be read from the page.
bool Browser::handleFrames()
{
    Opcode opcode = Opcode::Text;
    QByteArrayView payload;
    while (stream_->isOpen()) {
        switch (reader_.next(opcode, payload)) {
        case WebSocket::Reader::Status::NeedMore:
            return true;
        case WebSocket::Reader::Status::Message:
        case WebSocket::Reader::Status::Control:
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
        if (!ending_)
            say(Opcode::Pong, payload);
        return;
    case Opcode::Close:
        // Its code said back, after the lines already said; then the connection goes.
        if (!ending_) {
            compose();
            ending_ = true;
            say(Opcode::Close, payload.first(std::min<qsizetype>(payload.size(), 2)));
        }
        return stream_->close();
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
    if (first != (stage_ == Stage::Unnamed))
        return refuse();
    if (first) {
        stage_ = Stage::Introduced;
        stream_->open();
    }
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
    stream_->close();
}

// What was said before goes out ahead of the close, and nothing after it.
void Browser::closeWith(CloseCode code, QByteArrayView reason)
{
    if (ending_ || !stream_->isOpen())
        return;
    compose();
    ending_ = true;
    say(Opcode::Close, WebSocket::ClosePayload(code, reason));
}

// A frame of its own goes after the lines said before it; Continuation: the bytes as they are.
void Browser::say(Opcode opcode, QByteArrayView payload)
{
    const qsizetype before = stream_->unsent();
    if (opcode == Opcode::Continuation)
        stream_->queue().append(payload);
    else
        WebSocket::Write(opcode, payload, stream_->queue());
    stream_->queued(stream_->unsent() - before);
}

// The lines of this wake-up, as one message; the room is kept for the next wake-up's lines, up
// to a block of the queue they go into.
void Browser::compose()
{
    if (unsent_.isEmpty() || !stream_->isOpen())
        return;
    WebSocket::Write(Opcode::Text, unsent_, stream_->queue());
    if (unsent_.capacity() > Session::Wire::FrameQueue::BlockSize)
        unsent_.clear();
    else
        unsent_.resize(0);
}

// A browser that is going has had a ping's time to answer its close: what it was told still goes
// out, and then the connection ends.
void Browser::idle()
{
    if (ending_)
        return stream_->close();
    say(Opcode::Ping, {});
}

void Browser::ended(Session::Result)
{
    stage_ = Stage::Gone;
    ending_ = true;
    emit closed();
}
