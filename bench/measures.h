// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "children.h"
#include "figures.h"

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

// Where resident memory lies: the process's own heap and stacks, and pages of mapped files
// (the libraries, plugins and fonts), which other processes may share.
struct Resident
{
    double peakKiB = 0; // VmHWM
    double anonymousKiB = 0;
    double fileKiB = 0;
    double privateDirtyKiB = 0; // what is the process's own and written: no other shares it
};

// The long run: many games through the server by two players built on player/.
struct Games
{
    Figures::Spread moves;
    Resident resident;    // after the last game
    double growthKiB = 0; // VmRSS after the last game less VmRSS after game 1 000
};
inline constexpr int GamesPlayed = 10'000;
Games PlayGames(const QString& serverBinary);

Resident EmptyWindowResident();

struct StartUp
{
    double serverMs = 0; // medians
    double emptyMs = 0;
    double labelMs = 0;
};
inline constexpr int StartUpRuns = 30;
StartUp StartUpTimes(const QString& serverBinary);

} // namespace Measures
