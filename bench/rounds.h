// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <vector>

// The interleaved rounds: Velmar_Server and the servers it is held against, on its own two-player
// topology, and the bridges through which a browser reaches it, each run on fresh processes and
// every player driven by the same measuring client, bench_raw_client.
namespace Rounds {

// In this order in the first round. A server takes both players on the game's port. A bridge
// stands on the gateway's port in front of Velmar_Server and takes the first player, a browser;
// the second plays on the server itself.
enum class Anchor { RawRelay, QtRelay, EnetRelay, Velmar, Gateway, QtBridge, Websockify };
inline constexpr int Anchors = 7;
inline constexpr bool IsBridge(Anchor anchor)
{
    return anchor >= Anchor::Gateway;
}
// Its name in the tables and the pictures.
QString Title(Anchor anchor);

// One anchor's figures in one round.
struct Run
{
    std::vector<qint64> movesNs; // a server's: both players'; a bridge's: the browser's
    double p50Us = 0, p99Us = 0;
    double bridgeCpuUsPerMove = 0; // over every move of the games, both players'
    double linesPerSecond = 0;     // the slower of the two players
    double serverCpuNsPerLine = 0; // processor time over the lines sent
    double bridgeCpuNsPerLine = 0;
    double serverShare = 0; // of one core, over the chat
    double bridgeShare = 0;
    double clientShare = 0;   // the busier player's
    double bridgePeakKiB = 0; // VmHWM after the chat
    qint64 lost = 0, outOfSequence = 0;
};

// A browser's seat through Velmar_Web: from opening its WebSocket to the board.
struct Seat
{
    double joinUs = 0;
    double resumeUs = 0; // after a drop, with the seat's token
};

struct Results
{
    std::array<std::vector<Run>, Anchors> runs;
    std::vector<Seat> seats;
};

inline constexpr int Count = 12;
inline constexpr int Games = 2'000;
inline constexpr double ChatSeconds = 2;

Results Play(const QString& serverBinary, const QString& gatewayBinary);

// A figure of every round of one anchor.
std::vector<double> Each(const Results& results, Anchor anchor, double Run::*figure);
// The figure over the base anchor's in the same round, for every round.
std::vector<double> Paired(const Results& results, Anchor anchor, Anchor base, double Run::*figure);

} // namespace Rounds
