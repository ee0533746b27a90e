// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"
#include "session_client.h"

#include <memory>

// Setting up the session with the server, and taking it down.
namespace mdlDirectPlay {

extern std::unique_ptr<Session::Root> DirectXObject;
extern std::unique_ptr<Session::Client> ClientObject;
// The local device: the service provider alone.
extern std::unique_ptr<Session::Address> DeviceAddress;
// The server: provider, port and the host the user named.
extern std::unique_ptr<Session::Address> HostAddress;
extern QString PlayerName;

// The state of a client that has just started: no session, no host, no name.
void Reset();
// Each returns false after a failure's error box: the program then ends.
bool DirectPlayInit();
bool DirectPlayConnect();
bool SetPlayerName();
void DirectPlayClose();

void ConnectComplete(Session::Result result);
void TerminateSession();

} // namespace mdlDirectPlay
