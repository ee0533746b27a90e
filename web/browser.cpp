// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser.h"

#include "link.h"
#include "session.h"

namespace {

// A frame's head: two bytes, at most eight of length, four of mask.
constexpr qint64 MaxFrameHead = 14;

} // namespace

Browser::Browser(std::unique_ptr<QWebSocket> socket, QTcpSocket* connection, const Limits& limits,
                 QObject* parent)
    : QObject(parent), socket_(std::move(socket)), connection_(connection), limits_(limits),
      lastHeard_(Session::Now())
{
    // Deleted after its WebSocket, as a child, unless Qt lets it go first.
    connection->setParent(this);
    socket_->setMaxAllowedIncomingMessageSize(quint64(MaxMessageBytes));
    socket_->setMaxAllowedIncomingFrameSize(quint64(MaxMessageBytes));
    // Qt reads a frame whole into its buffer: it holds no more than the longest.
    socket_->setReadBufferSize(MaxMessageBytes + MaxFrameHead);
    connect(socket_.get(), &QWebSocket::textFrameReceived, this, &Browser::onFrame);
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &Browser::onMessage);
    // Only text is spoken here.
    connect(socket_.get(), &QWebSocket::binaryFrameReceived, this, &Browser::refuse);
    connect(socket_.get(), &QWebSocket::pong, this, [this] { lastHeard_ = Session::Now(); });
    connect(socket_.get(), &QWebSocket::disconnected, this, &Browser::closed);
    connect(&ping_, &QTimer::timeout, this, &Browser::checkSilence);
    ping_.start(limits_.pingMs);
}

Browser::~Browser()
{
    // The socket outlives the signals' receivers among the members: it must not call back into a
    // half-gone browser as it closes.
    socket_->disconnect(this);
}

qint64 Browser::unfinishedBytes() const
{
    return framed_ + (connection_ ? connection_->bytesAvailable() : 0);
}

qint64 Browser::unsentBytes() const
{
    return 2 * unsent_.size() + (connection_ ? connection_->bytesToWrite() : 0);
}

// A burst of chat is one message to the page, not one for each line: QWebSocket's cost is by the
// message.
void Browser::send(const QString& text)
{
    if (ending_)
        return;
    if (unsent_.isEmpty())
        Session::Link::Defer([self = QPointer<Browser>(this)] {
            if (self)
                self->flush();
        });
    else
        unsent_ += u'\n';
    unsent_ += text;
    if (unsentBytes() > limits_.unsentBytes)
        abort();
}

void Browser::flush()
{
    if (unsent_.isEmpty())
        return;
    socket_->sendTextMessage(unsent_);
    unsent_.clear();
}

void Browser::end()
{
    if (ending_)
        return;
    flush();
    ending_ = true;
    socket_->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("the game's seat is over"));
}

void Browser::abort()
{
    ending_ = true;
    framed_ = 0;
    unsent_.clear();
    socket_->abort();
}

// Counted as Qt holds it, a text of two bytes a unit, until the message is whole.
void Browser::onFrame(const QString& frame, bool isLast)
{
    framed_ = isLast ? 0 : framed_ + 2 * frame.size();
}

void Browser::onMessage(const QString& text)
{
    lastHeard_ = Session::Now();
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
        emit named(join->name);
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

// A malformed message closes this browser's socket and nothing else.
void Browser::refuse()
{
    if (ending_)
        return;
    emit broke();
    ending_ = true;
    socket_->close(QWebSocketProtocol::CloseCodeProtocolError,
                   QStringLiteral("not a message of the game"));
}

// A browser that is going has had one ping's time to take its last words.
void Browser::checkSilence()
{
    if (ending_ || Session::Now() - lastHeard_ >= limits_.silenceMs) {
        abort();
        return;
    }
    socket_->ping();
}
