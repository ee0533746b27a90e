// SPDX-License-Identifier: GPL-3.0-or-later
#include "table.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"

// Hosts the game with this object as the session's event handler, and passes players and messages
// on to mdlPackets.
Session::Result Table::Load(quint16 port, const QString& listenAddress)
{
    mdlPackets::Reset();
    const Session::Result hosted = mdlDirectPlay::InitServer(this, port, listenAddress);
    // The board is reset only once hosting has succeeded.
    if (hosted == Session::Result::Ok)
        mdlPackets::ResetBoard();
    return hosted;
}

void Table::CreatePlayer(qint32 playerId)
{
    mdlPackets::CreatePlayer(playerId);
}

void Table::Receive(QByteArrayView data, qint32 senderId)
{
    mdlPackets::Receive(data, senderId);
}
