// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "constants.h"
#include "session.h"
#include "session_client.h"

#include <memory>

namespace Velmar {

// A client object that has started to join the game's session at host and port as name, with
// handler receiving its events; ConnectComplete tells the outcome. Null when it could not start.
std::unique_ptr<Session::Client> JoinSession(const QString& host, quint16 port, const QString& name,
                                             Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings = {},
                                             const QUuid& guid = ApplicationGuid);

} // namespace Velmar
