// SPDX-License-Identifier: GPL-3.0-or-later
#include "solo.h"

#include "constants.h"
#include "programs.h"
#include "tell.h"

#include <csignal>

#include <sys/prctl.h>

namespace {

const QString PortTaken = QStringLiteral(
    "Another program already holds port %1 on this machine, most likely a Velmar server.\n\n"
    "Stop it and start the game against the computer again, or play on that server: run "
    "Velmar_Bot without --solo and join it with Velmar_Client.");

// Tells the person at the machine, in a box titled as the menu entry that started the game.
void Tell(const QString& text)
{
    ::Tell(nullptr, QStringLiteral("Velmar: Play against the computer"), text);
}

} // namespace

Solo::Solo(const Bot::Settings& settings, QObject* parent) : QObject(parent), bot_(settings)
{
    // The bot says these from inside the session's handlers, which must not wait: the client is
    // started, and a box shown, from the event loop once the handler has returned.
    connect(&bot_, &Bot::joined, this, &Solo::startClient, Qt::QueuedConnection);
    connect(
        &bot_, &Bot::finished, this,
        [this](const QString& why, int status) {
            Tell(why);
            end(status);
        },
        Qt::QueuedConnection);
    connect(&client_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
        end(how == QProcess::NormalExit ? code : 1);
    });
}

Solo::~Solo()
{
    stop();
}

// Runs before the event loop does, so that waiting for the server holds up nothing.
bool Solo::start()
{
    if (!Programs::PortIsFree(Velmar::Port)) {
        Tell(PortTaken.arg(Velmar::Port));
        return false;
    }
    if (!launch(server_, QStringLiteral("Velmar_Server"), QStringLiteral("server"),
                {QStringLiteral("-platform"), QStringLiteral("offscreen")}))
        return false;
    // Its own server: another that took the port meanwhile is never joined.
    switch (Programs::AwaitListening(server_, Velmar::Port)) {
    case Programs::Ready::Listening:
        bot_.start(Velmar::Port);
        return true;
    case Programs::Ready::Ended:
        Tell(QStringLiteral("The server ended before it took connections."));
        break;
    case Programs::Ready::TimedOut:
        Tell(QStringLiteral("The server did not take connections within %1 s.")
                 .arg(Programs::PatienceMs / 1000));
        break;
    }
    stop();
    return false;
}

void Solo::startClient()
{
    if (client_.state() == QProcess::NotRunning &&
        !launch(client_, QStringLiteral("Velmar_Client"), QStringLiteral("client"), {}))
        end(1);
}

bool Solo::launch(QProcess& process, const QString& program, const QString& folder,
                  const QStringList& arguments)
{
    const QString path = Programs::Locate(program, folder);
    if (path.isEmpty()) {
        Tell(QStringLiteral("%1 is not installed here.").arg(program));
        return false;
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Should this program die without a word, its children end with it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(path, arguments);
    if (process.waitForStarted())
        return true;
    Tell(QStringLiteral("%1 would not start: %2").arg(program, process.errorString()));
    return false;
}

void Solo::stop()
{
    bot_.leave();
    for (QProcess* process : {&client_, &server_}) {
        process->disconnect(this);
        Programs::Stop(*process);
    }
}

void Solo::end(int status)
{
    stop();
    emit finished(status);
}
