// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser.h"

#include "link.h"

namespace {

// A frame's head: two bytes, at most eight of length, four of mask.
constexpr qint64 MaxFrameHead = 14;

} // namespace

Browser::Browser(std::unique_ptr<QWebSocket> socket, QTcpSocket* connection,
                 const QString& serverHost, quint16 serverPort, const Limits& limits,
                 QObject* parent)
    : QObject(parent), socket_(std::move(socket)), connection_(connection), serverHost_(serverHost),
      serverPort_(serverPort), limits_(limits), lastHeard_(Session::Link::Now())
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
    connect(socket_.get(), &QWebSocket::pong, this, [this] { lastHeard_ = Session::Link::Now(); });
    connect(socket_.get(), &QWebSocket::disconnected, this, [this] {
        player_.leave();
        emit closed();
    });
    connect(&ping_, &QTimer::timeout, this, &Browser::checkSilence);
    ping_.start(limits_.pingMs);

    connect(&player_, &Velmar::Player::joined, this, [this] { send(Commands::Connected()); });
    connect(&player_, &Velmar::Player::ended, this, &Browser::sayLost);
    connect(&player_, &Velmar::Player::rosterChanged, this,
            [this] { send(Commands::Players(player_.roster(), player_.id())); });
    connect(&player_, &Velmar::Player::boardChanged, this,
            [this] { send(Commands::BoardState(player_.board(), player_.myTurn())); });
    connect(&player_, &Velmar::Player::chatReceived, this,
            [this](const QString& line) { send(Commands::ChatLine(line)); });
    connect(&player_, &Velmar::Player::gameOver, this,
            [this](const QString& result) { send(Commands::GameOver(result)); });
}

Browser::~Browser()
{
    // The socket outlives the player among the members: it must not call back into a half-gone
    // browser as it closes.
    socket_->disconnect(this);
}

qint64 Browser::unfinishedBytes() const
{
    return framed_ + (connection_ ? connection_->bytesAvailable() : 0);
}

void Browser::abort()
{
    framed_ = 0;
    player_.leave();
    socket_->abort();
}

// Counted as Qt holds it, a text of two bytes a unit, until the message is whole.
void Browser::onFrame(const QString& frame, bool isLast)
{
    framed_ = isLast ? 0 : framed_ + 2 * frame.size();
}

void Browser::onMessage(const QString& text)
{
    lastHeard_ = Session::Link::Now();
    const std::optional<Commands::Command> command = Commands::Decode(text.toUtf8());
    if (!command)
        return refuse();
    apply(*command);
}

void Browser::apply(const Commands::Command& command)
{
    if (const auto* join = std::get_if<Commands::Join>(&command)) {
        // The name comes first and once.
        if (std::exchange(named_, true))
            return refuse();
        name_ = CutName(join->name);
        if (!player_.join(serverHost_, serverPort_, name_))
            sayLost();
        return;
    }
    if (!named_)
        return refuse();
    if (const auto* move = std::get_if<Commands::Move>(&command)) {
        // What a desktop client would refuse to send is not sent: not one's turn, a taken cell.
        player_.move(move->cell);
    } else if (const auto* chat = std::get_if<Commands::Chat>(&command)) {
        // Nor a line longer than its entry takes.
        if (chat->text.size() > MaxTypedChatLength)
            return refuse();
        player_.chat(ComposeChatLine(name_, chat->text));
    }
}

// Refused or lost, the page says as the desktop client does, once, the lost line; and then the
// browser goes.
void Browser::sayLost()
{
    if (ending_)
        return;
    send(Commands::Lost());
    end(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("the game's session is over"));
}

void Browser::send(const QString& text)
{
    socket_->sendTextMessage(text);
}

// A malformed message closes this browser's socket and nothing else.
void Browser::refuse()
{
    end(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("not a message of the game"));
}

// Its player leaves, and its socket closes once what was sent has gone out.
void Browser::end(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    ending_ = true;
    player_.leave();
    socket_->close(code, reason);
}

// A browser that is going has had one ping's time to take its last words.
void Browser::checkSilence()
{
    if (ending_ || Session::Link::Now() - lastHeard_ >= limits_.silenceMs) {
        player_.leave();
        socket_->abort();
        return;
    }
    socket_->ping();
}
