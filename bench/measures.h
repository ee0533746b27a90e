// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "figures.h"

#include <QString>

#include <array>
#include <vector>

// Each item of the benchmark, run through the programs beside velmar_bench and the real server.
namespace mdlMeasures {

// The servers that play the same two-player game and relay the same chat, all driven by the same
// client, bench_raw_client; in this order in the first round.
enum class Anchor { Raw, Qt, Enet, Velmar };
inline constexpr int Anchors = 4;

// One server's figures in one round, each run on a fresh server.
struct Run
{
    double p50Us = 0, p99Us = 0;
    double linesPerSecond = 0; // the slower of the two clients
    double cpuNsPerLine = 0;   // the server's processor time over the lines it was sent
    double serverShare = 0;    // of one core, over the chat
    double clientShare = 0;    // the busier client's, over the chat
    qint64 lost = 0, outOfSequence = 0;
};

using Rounds = std::array<std::vector<Run>, Anchors>;
inline constexpr int FairRounds = 10;
inline constexpr int FairGames = 2'000;
inline constexpr double ChatSeconds = 2;

// Where resident memory lies: the process's own heap and stacks, and pages of mapped files
// (the libraries, plugins and fonts), which other processes may share.
struct Resident
{
    double peakKiB = 0; // VmHWM
    double anonymousKiB = 0;
    double fileKiB = 0;
    double privateDirtyKiB = 0; // what is the process's own and written: no other shares it
};

struct Games
{
    mdlFigures::Spread moves;
    Resident resident;    // after the last game
    double growthKiB = 0; // VmRSS after the last game less VmRSS after game 1 000
};

struct StartUp
{
    double serverMs = 0; // medians
    double emptyMs = 0;
    double labelMs = 0;
};

inline constexpr int GamesPlayed = 10'000;
inline constexpr int StartUpRuns = 30;

mdlFigures::Spread TcpPingPong();
mdlFigures::Spread EnetPingPong();
Games PlayGames(const QString& serverBinary);
// Two browser-side players through the gateway in front of the server.
mdlFigures::Spread PlayGamesThroughGateway(const QString& serverBinary, const QString& webBinary);
inline constexpr int WebGamesPlayed = 2'000;
// Rounds of every anchor in turn, the order turned by one each round.
Rounds PlayAndChat(const QString& serverBinary);
Resident EmptyWindowResident();
StartUp StartUpTimes(const QString& serverBinary);

// False, after a message, when something already accepts connections on the game's port.
bool PortIsFree();

} // namespace mdlMeasures
