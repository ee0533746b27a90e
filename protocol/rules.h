// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <algorithm>
#include <array>
#include <optional>

// The game's rules as every program reads them alike: the server decides by them, the bot plays
// by them, and the client and the gateway say what follows from them.
namespace Rules {

using Line = std::array<int, 3>;

// The eight lines in the order the server tests them: the first three run through cell 0 and the
// next two through cell 8, so each of them tests its corner first.
inline constexpr std::array<Line, 8> Lines{
    {{0, 4, 8}, {0, 3, 6}, {0, 1, 2}, {6, 7, 8}, {2, 5, 8}, {1, 4, 7}, {3, 4, 5}, {2, 4, 6}}};

// The first of the lines whose three cells all hold symbol, if any.
inline std::optional<Line> FindLine(const Messages::Board& board, quint8 symbol)
{
    const auto found = std::find_if(Lines.begin(), Lines.end(), [&](const Line& line) {
        return std::all_of(line.begin(), line.end(),
                           [&](int cell) { return board[size_t(cell)] == symbol; });
    });
    return found == Lines.end() ? std::nullopt : std::optional<Line>(*found);
}

inline bool HasLine(const Messages::Board& board, quint8 symbol)
{
    return FindLine(board, symbol).has_value();
}

inline bool IsFull(const Messages::Board& board)
{
    return std::none_of(board.begin(), board.end(),
                        [](quint8 cell) { return cell == Messages::EmptyCell; });
}

// The roster only grows, and the turn passes only between two: from three entries on, the server
// passes on no move until it is restarted.
inline bool PassesNoMoves(qsizetype rosterEntries)
{
    return rosterEntries >= 3;
}

} // namespace Rules
