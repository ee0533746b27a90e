// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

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

inline constexpr int Count = 12;
inline constexpr int Games = 2'000;
inline constexpr double ChatSeconds = 2;
// The chat lines on their way at once: as many as a chat has, where no relay is saturated, and
// enough to keep every relay busy.
inline constexpr std::array<int, 2> Windows{1'000, 16'384};

// Plays every round and writes each run's figures as a record of the run's data: "moves" and
// "chat" (one for each window) for each anchor, and a browser's "seat" through the gateway.
void Play(const QString& serverBinary, const QString& gatewayBinary);

} // namespace Rounds
