// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"

#include <QObject>
#include <QString>

// What the server's window is to the session, without the window: it hosts the game and hands
// each of the session's events to the server's modules.
class Table : public QObject, public Session::DirectPlay8Event
{
public:
    // The start-up sequence, on port (0: any free one) of every address, or of listenAddress alone
    // when it is not empty; what failed otherwise, and the program must end at once.
    Session::Result Load(quint16 port, const QString& listenAddress);

    void CreatePlayer(qint32 playerId) override;
    void Receive(QByteArrayView data, qint32 senderId) override;
};
