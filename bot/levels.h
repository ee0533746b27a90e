// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QString>

#include <optional>
#include <random>

// How the computer chooses its move. Every level picks at random among the moves it finds
// equally good, so that games differ.
namespace Levels {

enum class Level { Easy, Medium, Perfect };

std::optional<Level> FromName(const QString& name);

// The cell to take on board for own against other, or -1 on a full board.
//  - Easy: any free cell.
//  - Medium: a win in one if there is one, else a block of the other's win in one, else any.
//  - Perfect: a move that loses against no reply at all (a full search of the game tree).
int ChooseMove(Level level, const Messages::Board& board, quint8 own, quint8 other,
               std::mt19937& random);

// For the tests: what a full search makes of the position with own to move: +1 a win, 0 a tie,
// -1 a loss, with best play on both sides.
int Value(const Messages::Board& board, quint8 own, quint8 other);

} // namespace Levels
