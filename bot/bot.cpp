// SPDX-License-Identifier: GPL-3.0-or-later
#include "bot.h"

#include "rules.h"

// Turns the player's signals into moves: a board that gives the bot the turn starts a single-shot
// timer, and when that runs out play chooses a cell and sends it. Leaving and the end of the
// session stop the timer, so no move is left pending after either. A roster past the limit or an
// ended session is reported through finished with status 1.
Bot::Bot(const Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings), random_(std::random_device{}())
{
    thinking_.setSingleShot(true);
    connect(&thinking_, &QTimer::timeout, this, &Bot::play);
    connect(&player_, &Velmar::Player::joined, this, [this] {
        joined_ = true;
        emit joined();
    });
    connect(&player_, &Velmar::Player::boardChanged, this, &Bot::onBoard);
    connect(&player_, &Velmar::Player::rosterChanged, this, &Bot::onRoster);
    connect(&player_, &Velmar::Player::ended, this, &Bot::onEnded);
}

void Bot::start(quint16 port)
{
    if (!player_.join(settings_.host, port, settings_.name))
        emit finished(QStringLiteral("cannot join the server at %1").arg(settings_.host), 1);
}

void Bot::leave()
{
    thinking_.stop();
    player_.leave();
}

// Every board starts the thinking anew: a move is only ever made on the board that asked for it.
void Bot::onBoard()
{
    thinking_.stop();
    // Even a delay of 0 goes through the event loop, so play never runs inside the signal that
    // brought the board.
    if (player_.myTurn())
        thinking_.start(settings_.delayMs);
}

void Bot::onRoster()
{
    if (!Rules::PassesNoMoves(player_.roster().size()))
        return;
    leave();
    emit finished(QStringLiteral("the server has had more than two players and passes on no more "
                                 "moves; restart it to play"),
                  1);
}

void Bot::onEnded(Session::Result reason)
{
    thinking_.stop();
    // A failed join and a lost connection both arrive here; joined_ tells them apart.
    const QString why = joined_
                            ? QStringLiteral("the connection to the server was lost")
                            : QStringLiteral("cannot join the server at %1").arg(settings_.host);
    emit finished(why + QStringLiteral(": ") + Session::ErrorText(reason), 1);
}

void Bot::play()
{
    const quint8 own = player_.symbol();
    // Only symbols 0 and 1 play, and the 1 - own below relies on it: 0 gives 1, and 1 gives 0.
    if (!player_.myTurn() || own > 1)
        return;
    player_.move(
        Levels::ChooseMove(settings_.level, player_.board(), own, quint8(1 - own), random_));
}
