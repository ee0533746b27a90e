// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include "constants.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "tell.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QTime>

// Runs the server's window: Load clears the game, hosts the session with this window as its event
// handler, and only then starts the uptime clock and its timer. Session events are passed straight
// on to mdlPackets. Closing the window closes the session before the event loop is told to quit.
QString UptimeCaption(qint64 elapsedSeconds)
{
    // A time of day wraps at midnight, which drops the whole days.
    return QStringLiteral("Uptime: ") +
           QTime(0, 0).addSecs(int(elapsedSeconds % 86400)).toString(u"hh:mm:ss");
}

frmMain::frmMain()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      lblUptime(new QLabel(UptimeCaption(0), this)), tmrUptime(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Tic-Tac-Toe Server"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/velmar.svg")));
    setFixedSize(271, 24);
    lblUptime->setGeometry(0, 0, 258, 23);
    tmrUptime->setInterval(1000);
    connect(tmrUptime, &QTimer::timeout, this, &frmMain::tmrUptime_Timer);
}

bool frmMain::Load()
{
    setWindowTitle(QStringLiteral("Tic-Tac-Toe Server [Initializing]"));
    show();
    QCoreApplication::processEvents();
    // Has to precede hosting, during which the session reports its own player: CreatePlayer keeps
    // the first id it gets while ServerPlayerId is 0. Reset any later, the first client would be
    // taken for the server.
    mdlPackets::Reset();
    const Session::Result hosted = mdlDirectPlay::InitServer(this, Velmar::Port, QString());
    if (hosted != Session::Result::Ok) {
        Tell(this, QStringLiteral("InitServer"), Session::ErrorText(hosted));
        return false;
    }
    mdlPackets::ResetBoard();
    setWindowTitle(QStringLiteral("Tic-Tac-Toe Server [Server running]"));
    StartTime.start();
    tmrUptime->start();
    return true;
}

void frmMain::CreatePlayer(qint32 playerId)
{
    mdlPackets::CreatePlayer(playerId);
}

void frmMain::Receive(QByteArrayView data, qint32 senderId)
{
    mdlPackets::Receive(data, senderId);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    mdlDirectPlay::CloseServer();
    event->accept();
    QCoreApplication::quit();
}

// At 2980 ms the sum is 3480, shown as 3 seconds, where plain division would still show 2.
void frmMain::tmrUptime_Timer()
{
    // Ticks land near whole seconds; rounding keeps one that comes a little early on its second.
    lblUptime->setText(UptimeCaption((StartTime.elapsed() + 500) / 1000));
}
