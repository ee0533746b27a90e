// SPDX-License-Identifier: GPL-3.0-or-later
#include "seat.h"

#include "rules.h"

#include <algorithm>

using namespace Messages;

namespace {

bool IsOver(const Board& board)
{
    return Rules::FindLine(board, 0) || Rules::FindLine(board, 1) ||
           std::none_of(board.begin(), board.end(), [](quint8 cell) { return cell == EmptyCell; });
}

// As the server says it: where both symbols had a line, the cross won.
std::optional<Rules::Line> WinningLine(const Board& board)
{
    const auto cross = Rules::FindLine(board, 1);
    return cross ? cross : Rules::FindLine(board, 0);
}

} // namespace

std::optional<Board> FinishedBoard(const Board& seen, quint8 mover)
{
    if (IsOver(seen))
        return seen;
    if (mover > 1)
        return std::nullopt;
    std::optional<Board> finished;
    int ways = 0;
    for (size_t cell = 0; cell < seen.size(); ++cell) {
        if (seen[cell] != EmptyCell)
            continue;
        Board board = seen;
        board[cell] = mover;
        if (IsOver(board)) {
            finished = board;
            ++ways;
        }
    }
    return ways == 1 ? finished : std::nullopt;
}

Seat::Seat(const QString& name, Browser* browser, const Settings& settings, const Journal& journal,
           QObject* parent)
    : QObject(parent), settings_(settings), journal_(journal), name_(name)
{
    hold_.setSingleShot(true);
    hold_.setInterval(settings_.holdMs);
    connect(&hold_, &QTimer::timeout, this, [this] { leave(End::HoldRanOut); });
    connect(&player_, &Velmar::Player::joined, this, &Seat::onJoined);
    connect(&player_, &Velmar::Player::ended, this, &Seat::onEnded);
    connect(&player_, &Velmar::Player::rosterChanged, this,
            [this] { say(Commands::Players(player_.roster(), player_.id())); });
    connect(&player_, &Velmar::Player::boardChanged, this,
            [this] { say(Commands::BoardState(player_.board(), player_.myTurn())); });
    connect(&player_, &Velmar::Player::chatReceived, this,
            [this](const QString& line) { say(Commands::ChatLine(line, log_.add(line))); });
    connect(&player_, &Velmar::Player::gameOver, this, &Seat::onGameOver);
    attach(browser);
    if (settings_.serverPort != 0)
        join(settings_.serverPort);
}

void Seat::join(quint16 port)
{
    // Told on the loop, once the gateway listens for it.
    if (isOver() || port == 0 || !player_.join(settings_.serverHost, port, name_))
        QMetaObject::invokeMethod(
            this, [this] { onEnded(Session::Result::NoConnection); }, Qt::QueuedConnection);
}

void Seat::close(const QByteArray& text)
{
    if (isOver())
        return;
    if (!text.isEmpty())
        say(text);
    player_.leave();
    finish(End::Closed);
}

Seat::~Seat()
{
    if (browser_)
        detach();
}

void Seat::resume(Browser* browser)
{
    enter(Phase::Seated);
    if (Browser* before = browser_) {
        detach();
        before->send(Commands::Replaced());
        before->end();
    }
    attach(browser);
    note(QStringLiteral("resumed the seat"));
    say(Commands::Resumed({player_.roster(), player_.id(), player_.board(), player_.myTurn(),
                           log_.lines(), settings_.invite, settings_.code}));
}

// Once over, it stays so.
void Seat::enter(Phase phase)
{
    if (isOver())
        return;
    phase_ = phase;
    if (phase == Phase::Away)
        hold_.start();
    else
        hold_.stop();
}

void Seat::attach(Browser* browser)
{
    browser_ = browser;
    browser->setSeated(isJoined());
    connect(browser, &Browser::moved, this, [this](int cell) {
        // What a desktop client would refuse to send is not sent: not one's turn, a taken cell.
        player_.move(cell);
    });
    connect(browser, &Browser::chatted, this,
            [this](const QString& text) { player_.chat(name_, text); });
    connect(browser, &Browser::broke, this, [this] { leave(); });
    connect(browser, &Browser::closed, this, &Seat::drop);
}

void Seat::detach()
{
    browser_->disconnect(this);
    browser_->setSeated(false);
    browser_ = nullptr;
}

// Its page is gone: the seat is held for it, if it has one to come back to.
void Seat::drop()
{
    detach();
    if (!isJoined() || settings_.holdMs == 0)
        return leave();
    note(QStringLiteral("is away; the seat is held for %1 s").arg(settings_.holdMs / 1000.0));
    enter(Phase::Away);
}

void Seat::leave(End ending)
{
    if (isOver())
        return;
    // At a table, its end says it (Tables::leave).
    if (isJoined() && settings_.table.isEmpty())
        note(QStringLiteral("left"));
    player_.leave();
    finish(ending);
}

// Once over, nothing more is said to or kept for its page.
void Seat::finish(End ending)
{
    enter(phase_ == Phase::Joining ? Phase::NeverSeated : Phase::Over);
    ending_ = ending;
    if (Browser* browser = browser_) {
        detach();
        browser->end();
    }
    emit over();
}

void Seat::onJoined()
{
    enter(Phase::Seated);
    note(settings_.table.isEmpty() ? QStringLiteral("joined") : QStringLiteral("seated"));
    if (browser_)
        browser_->setSeated(true);
    // A page that may come back is told how: its token, and how long after it last heard from
    // the gateway the seat may still be held, the time the gateway takes to notice included.
    const bool holds = settings_.holdMs > 0;
    const int holdSeconds = (settings_.holdMs + settings_.silenceMs + 999) / 1000;
    if (!settings_.code.isEmpty())
        say(Commands::Invite(settings_.invite, settings_.code));
    say(Commands::Connected(log_.add(Commands::ConnectedLine), holds ? token_.text() : QString(),
                            holdSeconds));
}

// Refused or lost, the page is told which, once; and then the seat is over.
void Seat::onEnded(Session::Result reason)
{
    if (isOver())
        return;
    const bool lost = isJoined();
    if (lost) {
        note(QStringLiteral("lost the session: ") + Session::Description(reason));
        say(Commands::Lost());
    } else {
        note(QStringLiteral("was refused: ") + Session::Description(reason));
        say(Commands::Refused(reason == Session::Result::SessionFull
                                  ? Commands::Refusal::Full
                                  : Commands::Refusal::NoServer));
    }
    finish(lost ? End::Lost : End::Refused);
}

// The game's last board and its line go with the result: the player who did not make the last
// move has not seen it.
void Seat::onGameOver(const QString& result)
{
    const QList<PlayerEntry>& roster = player_.roster();
    const auto mover = std::find_if(roster.begin(), roster.end(), [this](const PlayerEntry& e) {
        return e.PlayerId == player_.nextPlayerId();
    });
    const std::optional<Board> finished =
        FinishedBoard(player_.board(), mover == roster.end() ? EmptyCell : mover->Symbol);
    say(Commands::GameOver(result, log_.add(result), finished,
                           finished ? WinningLine(*finished) : std::nullopt));
}

void Seat::say(const QByteArray& text)
{
    if (browser_)
        browser_->send(text);
}

void Seat::note(const QString& what) const
{
    const QString line = Printable(name_) + u' ' + what;
    journal_.note(settings_.table.isEmpty() ? line : settings_.table + QStringLiteral(": ") + line);
}
