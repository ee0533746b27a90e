// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "children.h"

#include <QString>

// The items of the benchmark besides the rounds, run through the programs beside velmar_bench and
// the real server.
namespace Measures {

// Every server, bridge and player of a timed run has a processor of its own, the same ones every
// time; a program whose start-up is timed runs where the servers do.
inline constexpr int ServerProcessor = 0;
inline constexpr int FirstPlayerProcessor = 1;
inline constexpr int SecondPlayerProcessor = 2;
inline constexpr int BridgeProcessor = 3;

// Velmar_Server without a display, once it accepts on the game's port; startUpNs: how long that
// took from the start.
Children::Child StartServer(const QString& serverBinary, int processor = -1,
                            qint64* startUpNs = nullptr);

// False, after a message, when something already accepts connections on the game's port or the
// gateway's.
bool PortsAreFree();

// The long run: many games through the server by two players built on player/; writes a
// "long_run" record: the moves' round trips, where the server's resident memory lies after the
// last game, and how far its VmRSS grew from game 1 000 to the last.
inline constexpr int GamesPlayed = 10'000;
void PlayGames(const QString& serverBinary);

// An "empty_window" record: where an empty Qt window's resident memory lies once it is shown.
void EmptyWindowResident();

// A "start_up" record for each turn: the server to its port accepting, an empty window and one
// with a label to their being shown.
inline constexpr int StartUpRuns = 30;
void StartUpTimes(const QString& serverBinary);

} // namespace Measures
