// SPDX-License-Identifier: GPL-3.0-or-later
#include "levels.h"

#include "rules.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

using namespace Messages;

namespace Levels {

namespace {

// Chooses a cell by gathering candidates and drawing one of them at random; the levels differ in
// how they gather. The full search plays moves on a trial board and takes each back before the
// next, so the caller's board stays as it was. Its values go into one memo that lives as long as
// the program, which spares later moves and games the same search. Nothing locks that memo, so
// calls that search must not overlap between threads.
std::vector<int> FreeCells(const Board& board)
{
    std::vector<int> cells;
    for (int cell = 0; cell < int(board.size()); ++cell) {
        if (board[size_t(cell)] == EmptyCell)
            cells.push_back(cell);
    }
    return cells;
}

// The cells where symbol would complete a line.
std::vector<int> Wins(const Board& board, quint8 symbol)
{
    std::vector<int> cells;
    for (const int cell : FreeCells(board)) {
        Board after = board;
        after[size_t(cell)] = symbol;
        if (Rules::HasLine(after, symbol))
            cells.push_back(cell);
    }
    return cells;
}

int AnyOf(const std::vector<int>& cells, std::mt19937& random)
{
    // With no cells the upper bound size() - 1 would wrap round to the largest size_t.
    if (cells.empty())
        return -1;
    return cells[std::uniform_int_distribution<size_t>(0, cells.size() - 1)(random)];
}

// Positions seen before, by their cells and who is to move: the whole tree has under 6 000.
using Memo = std::unordered_map<quint32, int>;

quint32 Key(const Board& board, quint8 toMove)
{
    // Reads the cells as base 3 digits behind the side to move: 0 is empty, 1 is toMove's, 2 the
    // other's. With nine cells an empty board gives 0 for symbol 0 and 19683 for symbol 1, so the
    // same digits never mix up the two sides.
    quint32 key = toMove;
    for (const quint8 cell : board)
        key = key * 3 + (cell == EmptyCell ? 0 : cell == toMove ? 1 : 2);
    return key;
}

// Negamax: the value of the position for toMove.
int Search(Board& board, quint8 toMove, quint8 waiting, Memo& memo)
{
    const quint32 key = Key(board, toMove);
    if (const auto known = memo.find(key); known != memo.end())
        return known->second;
    int best = 0; // a full board is a tie
    bool any = false;
    for (const int cell : FreeCells(board)) {
        board[size_t(cell)] = toMove;
        // What is worth 1 to the side that replies is worth -1 to this one. A line is looked for
        // only after a move made here, so the board must come in without a finished one.
        const int value = Rules::HasLine(board, toMove) ? 1 : -Search(board, waiting, toMove, memo);
        board[size_t(cell)] = EmptyCell;
        // The first value replaces the 0 even when it is lower; otherwise a position where every
        // move loses would pass for a tie.
        best = any ? std::max(best, value) : value;
        any = true;
        // Nothing beats 1, and the cell is already empty again, so stopping here leaves the board
        // intact.
        if (best == 1)
            break;
    }
    memo.emplace(key, best);
    return best;
}

Memo& SharedMemo()
{
    static Memo memo;
    return memo;
}

int ChoosePerfect(const Board& board, quint8 own, quint8 other, std::mt19937& random)
{
    Board trial = board;
    std::vector<int> best;
    // Below every real value, so that the first cell is kept even if it loses. Values of -1, 0, 0
    // leave the last two cells to draw from; a full board leaves none, and the result is -1.
    int bestValue = -2;
    for (const int cell : FreeCells(board)) {
        trial[size_t(cell)] = own;
        // Unlike Search this loop goes on after a 1, to find the other winning cells as well.
        const int value = Rules::HasLine(trial, own) ? 1 : -Search(trial, other, own, SharedMemo());
        trial[size_t(cell)] = EmptyCell;
        if (value > bestValue)
            best.clear();
        if (value >= bestValue) {
            bestValue = value;
            best.push_back(cell);
        }
    }
    return AnyOf(best, random);
}

} // namespace

std::optional<Level> FromName(const QString& name)
{
    if (name == u"easy")
        return Level::Easy;
    if (name == u"medium")
        return Level::Medium;
    if (name == u"perfect")
        return Level::Perfect;
    return std::nullopt;
}

int ChooseMove(Level level, const Board& board, quint8 own, quint8 other, std::mt19937& random)
{
    switch (level) {
    case Level::Easy:
        break;
    case Level::Medium:
        // The own symbol comes first: where both sides could complete a line, winning makes the
        // block needless.
        for (const quint8 symbol : {own, other}) {
            if (const std::vector<int> cells = Wins(board, symbol); !cells.empty())
                return AnyOf(cells, random);
        }
        break;
    case Level::Perfect:
        return ChoosePerfect(board, own, other, random);
    }
    return AnyOf(FreeCells(board), random);
}

int Value(const Board& board, quint8 own, quint8 other)
{
    Board trial = board;
    return Search(trial, own, other, SharedMemo());
}

} // namespace Levels
