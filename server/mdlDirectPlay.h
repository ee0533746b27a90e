// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"
#include "session_server.h"

#include <memory>

// Hosting the session and taking it down again.
namespace mdlDirectPlay {

extern std::unique_ptr<Session::Root> DirectXObject;
// What the other modules send and fetch client info through.
extern std::unique_ptr<Session::Server> ServerObject;
extern std::unique_ptr<Session::Address> ServerAddress;

// Hosts the game's session on port (0: any free one) with handler receiving the events, on every
// address, or on listenAddress alone when it is not empty. What failed is returned, for the caller
// to tell as it can (a box over its window, or a line of standard error): the program must then
// end at once.
Session::Result InitServer(Session::DirectPlay8Event* handler, quint16 port,
                           const QString& listenAddress);
// Every step runs whatever the one before it reported.
void CloseServer();

} // namespace mdlDirectPlay
