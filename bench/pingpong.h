// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// The shape both ping-pong baselines share: a move-sized request, a board-sized reply.
namespace mdlPingPong {

inline constexpr size_t RequestSize = 10; // a board toward the server
inline constexpr size_t ReplySize = 14;   // a board and the next player's id
inline constexpr int WarmUp = 1'000;      // round trips left out of the figures
inline constexpr int RoundTrips = 20'000;

} // namespace mdlPingPong
