// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "figures.h"

#include <QString>

// Each item of the benchmark, run through the programs beside velmar_bench and the real server.
namespace mdlMeasures {

struct Relay
{
    double linesPerSecond = 0; // the slower of the two clients
    qint64 lost = 0, duplicated = 0, outOfOrder = 0;
};

// Where resident memory lies: the process's own heap and stacks, and pages of mapped files
// (the libraries, plugins and fonts), which other processes may share.
struct Resident
{
    double peakKiB = 0; // VmHWM
    double anonymousKiB = 0;
    double fileKiB = 0;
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
};

inline constexpr int GamesPlayed = 10'000;
inline constexpr int StartUpRuns = 10;

mdlFigures::Spread TcpPingPong();
mdlFigures::Spread EnetPingPong();
Games PlayGames(const QString& serverBinary);
// Two browser-side players through the gateway in front of the server.
mdlFigures::Spread PlayGamesThroughGateway(const QString& serverBinary, const QString& webBinary);
inline constexpr int WebGamesPlayed = 2'000;
Relay RelayThroughServer(const QString& serverBinary);
Relay RelayThroughRawRelay();
Resident EmptyWindowResident();
StartUp StartUpTimes(const QString& serverBinary);

// False, after a message, when something already accepts connections on the game's port.
bool PortIsFree();

} // namespace mdlMeasures
