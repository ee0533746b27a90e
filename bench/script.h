// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <algorithm>
#include <array>

// How every game of the benchmarks goes: the opener takes the top row and the other player the
// middle one, so that every game is won in five moves, the fewest the rules allow, and the loser
// opens the next.
namespace Script {

inline constexpr qsizetype WonAfter = 5;

inline qsizetype Taken(const Messages::Board& board)
{
    return std::count_if(board.begin(), board.end(),
                         [](quint8 cell) { return cell != Messages::EmptyCell; });
}

// The cell the player to move takes; -1 when the board leaves him none.
inline int NextCell(const Messages::Board& board)
{
    constexpr std::array<int, 9> Opener{0, 1, 2, 3, 4, 5, 6, 7, 8};
    constexpr std::array<int, 9> Responder{3, 4, 5, 6, 7, 8, 0, 1, 2};
    const auto& order = Taken(board) % 2 == 0 ? Opener : Responder;
    const auto cell = std::find_if(order.begin(), order.end(), [&board](int each) {
        return board[size_t(each)] == Messages::EmptyCell;
    });
    return cell == order.end() ? -1 : *cell;
}

} // namespace Script
