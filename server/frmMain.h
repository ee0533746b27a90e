// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

// "Uptime: " and the time since start-up as hh:mm:ss; whole days are not shown.
QString UptimeCaption(qint64 elapsedSeconds);

// The server's only window: it shows the uptime and receives the session's events.
class frmMain : public QWidget, public Session::DirectPlay8Event
{
public:
    frmMain();

    // The start-up sequence; false when hosting failed and the program must end at once.
    bool Load();

    void CreatePlayer(qint32 playerId) override;
    void Receive(QByteArrayView data, qint32 senderId) override;

    QLabel* lblUptime;
    QTimer* tmrUptime;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void tmrUptime_Timer();

    // Monotonic, so that a change of the system clock cannot move the uptime.
    QElapsedTimer StartTime;
};
