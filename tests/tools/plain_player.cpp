// SPDX-License-Identifier: GPL-3.0-or-later
#include "plain_player.h"

#include "constants.h"

#include <QCoreApplication>

#include <algorithm>

// Plays on the local server, driven by the signals of its player, which are connected before join
// so that none is missed. Each changed board leads to a move if it is this player's turn and a
// cell is empty; joined_ selects the exit status when the session ends.
PlainPlayer::PlainPlayer(const QString& name)
{
    QObject::connect(&player_, &Velmar::Player::joined, [this] { joined_ = true; });
    // 2: never let in; 1: the session was lost.
    QObject::connect(&player_, &Velmar::Player::ended,
                     [this] { QCoreApplication::exit(joined_ ? 1 : 2); });
    QObject::connect(&player_, &Velmar::Player::boardChanged, [this] { MoveIfNamed(); });
    player_.join(QStringLiteral("127.0.0.1"), Velmar::Port, name);
}

void PlainPlayer::MoveIfNamed()
{
    const Messages::Board& board = player_.board();
    const auto free = std::find(board.begin(), board.end(), Messages::EmptyCell);
    if (player_.myTurn() && free != board.end())
        player_.move(int(free - board.begin()));
}
