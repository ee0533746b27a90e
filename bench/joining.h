// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player.h"

// How the benchmarks' players reach a session.
namespace mdlJoining {

// Starts player joining the game's session on 127.0.0.1 at port. It says "joined" on standard
// output once the host accepts, for the driver to wait on, and the program ends when the session
// fails.
void Join(Velmar::Player& player, quint16 port, const QString& name);

// Ends the program with status 1 after a message; for a session that fails mid-run.
[[noreturn]] void Fail(const char* what);

} // namespace mdlJoining
