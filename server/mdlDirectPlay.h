// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"
#include "session_server.h"

#include <memory>

class frmMain;

// Hosting the session and taking it down again.
namespace mdlDirectPlay {

extern std::unique_ptr<Session::Root> DirectXObject;
// What the other modules send and fetch client info through.
extern std::unique_ptr<Session::Server> ServerObject;
extern std::unique_ptr<Session::Address> ServerAddress;

// Hosts the game's session on its port with the window receiving the events. On a failure it
// shows the error box over the window (without a screen, the same text on standard error) and
// returns false: the program must then end at once.
bool InitServer(frmMain* window);
// Every step runs whatever the one before it reported.
void CloseServer();

} // namespace mdlDirectPlay
