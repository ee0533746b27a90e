// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace Programs {

namespace {

// The links "socket:[inode]" of the sockets that listen on port, whoever holds them.
QStringList Listeners(quint16 port)
{
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    constexpr char Listen[] = "0A";
    QStringList sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local) && fields[3] == Listen)
                sockets.append(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[9])));
        }
    }
    return sockets;
}

} // namespace

bool PortIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

bool AwaitPortFree(quint16 port)
{
    for (int waited = 0; waited < PatienceMs; waited += PollMs) {
        if (PortIsFree(port))
            return true;
        QThread::msleep(PollMs);
    }
    return false;
}

bool Accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    constexpr int LoopbackMs = 1000; // loopback answers at once, or refuses
    return probe.waitForConnected(LoopbackMs);
}

bool Listens(qint64 pid, quint16 port)
{
    const QStringList listeners = Listeners(port);
    if (listeners.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(links.begin(), links.end(), [&](const QFileInfo& fd) {
        return listeners.contains(fd.symLinkTarget().section(u'/', -1));
    });
}

bool HasDisplay()
{
    return std::any_of(std::begin(DisplayVariables), std::end(DisplayVariables),
                       [](const char* name) { return !qEnvironmentVariableIsEmpty(name); });
}

QProcessEnvironment WithoutDisplay(QProcessEnvironment environment)
{
    for (const char* name : DisplayVariables)
        environment.remove(QString::fromLatin1(name));
    return environment;
}

Ready AwaitListening(QProcess& process, quint16 port)
{
    for (int waited = 0; waited < PatienceMs; waited += PollMs) {
        if (process.state() == QProcess::NotRunning)
            return Ready::Ended;
        if (Listens(process.processId(), port))
            return Ready::Listening;
        // Notices the end at once, where a plain sleep would not.
        process.waitForFinished(PollMs);
    }
    return Ready::TimedOut;
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(StopMs)) {
        process.kill();
        process.waitForFinished(StopMs);
    }
}

} // namespace Programs
