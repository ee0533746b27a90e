// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "constants.h"
#include "session.h"
#include "session_client.h"
#include "session_server.h"

#include <memory>

// A server hosting the game's session on an ephemeral port of localhost (port 0) unless told.
std::unique_ptr<Session::Server> HostSession(Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings = {},
                                             quint16 port = 0);

// A client that starts to join the session at port; wait for ConnectComplete on its handler.
std::unique_ptr<Session::Client> JoinSession(quint16 port, const QString& name,
                                             Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings = {},
                                             const QUuid& guid = Velmar::ApplicationGuid,
                                             const QString& host = QStringLiteral("127.0.0.1"));
