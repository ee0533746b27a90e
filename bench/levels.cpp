// SPDX-License-Identifier: GPL-3.0-or-later
// How long the computer takes to choose a move at each level, from the empty board (the whole
// game tree ahead) and from a position in the middle of a game.
#include "levels.h"

#include <benchmark/benchmark.h>

namespace {

Messages::Board Position(const char* cells)
{
    Messages::Board board;
    for (size_t cell = 0; cell < board.size(); ++cell)
        board[cell] = cells[cell] == '.' ? Messages::EmptyCell : quint8(cells[cell] - '0');
    return board;
}

void ChooseMove(benchmark::State& state, Levels::Level level, const char* cells)
{
    const Messages::Board board = Position(cells);
    std::mt19937 random(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Levels::ChooseMove(level, board, 0, 1, random));
}

BENCHMARK_CAPTURE(ChooseMove, EasyEmpty, Levels::Level::Easy, ".........");
BENCHMARK_CAPTURE(ChooseMove, EasyMiddle, Levels::Level::Easy, "0.1.0..1.");
BENCHMARK_CAPTURE(ChooseMove, MediumEmpty, Levels::Level::Medium, ".........");
BENCHMARK_CAPTURE(ChooseMove, MediumMiddle, Levels::Level::Medium, "0.1.0..1.");
BENCHMARK_CAPTURE(ChooseMove, PerfectEmpty, Levels::Level::Perfect, ".........");
BENCHMARK_CAPTURE(ChooseMove, PerfectMiddle, Levels::Level::Perfect, "0.1.0..1.");

} // namespace

BENCHMARK_MAIN();
