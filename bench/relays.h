// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"

#include <QByteArray>

#include <functional>

// What the relays held against Velmar_Server do with the frames of its two players, whatever
// carries them: a CONNECT is answered with an ACCEPT and, once both have joined, the list of both
// and a board that names the first player; a board is sent to both as the board that names the
// other player, as the server does after a move, and every other DATA frame goes to both as it
// came. Nothing is checked.
namespace Relays {

inline constexpr int Players = 2;
// Queues bytes for a player, 0 or 1.
using Out = std::function<void(int player, QByteArrayView bytes)>;

// Tells the driver on standard output that the relay listens.
void SayReady();
// frame: the whole frame as it came, body its body.
void Handle(int from, Session::Wire::Kind kind, QByteArrayView body, QByteArrayView frame,
            const Out& out);
// Handles every whole frame the reader holds, in place.
void HandleAll(int from, Session::Wire::FrameReader& reader, const Out& out);

} // namespace Relays
