// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"

#include <QString>
#include <QUuid>

// What both programs agree on; nothing else may repeat these values.
namespace Velmar {

inline constexpr quint16 Port = 4000;
// The browser gateway's, in front of it.
inline constexpr quint16 WebPort = 4080;
inline const QUuid ApplicationGuid{QStringLiteral("{5726CF1F-702B-5008-28BC-EF9C95D9E288}")};
inline const QString SessionName = QStringLiteral("TicTacToe Game");
// The server's own player counts, so two clients can play.
inline constexpr qint32 MaxPlayers = 3;

// The session the server hosts, as the server and the tests that stand in for it host it.
inline Session::ApplicationDescription Hosted()
{
    return {Session::SessionClientServer, ApplicationGuid, MaxPlayers, SessionName};
}

} // namespace Velmar
