// SPDX-License-Identifier: GPL-3.0-or-later
#include "server_process.h"

#include "constants.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace {

// The inodes of the sockets that listen on the programs' port, whoever holds them.
QStringList ListenersOnPort()
{
    const QByteArray port = QByteArray::number(Velmar::Port, 16).toUpper().rightJustified(4, '0');
    QStringList inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            constexpr char Listen[] = "0A";
            if (fields.size() > 9 && fields[1].endsWith(":" + port) && fields[3] == Listen)
                inodes.append(QStringLiteral("socket:[%1]").arg(QString::fromLatin1(fields[9])));
        }
    }
    return inodes;
}

// Another program on the port (another checkout's tests, say) is waited for rather than talked to.
constexpr int PortWaitMs = 60'000;
constexpr int PollMs = 50;

} // namespace

bool ServerProcess::Start(const QStringList& environment, const std::function<void()>& inChild)
{
    for (int waited = 0; !ListenersOnPort().isEmpty(); waited += PollMs) {
        if (waited >= PortWaitMs)
            return false;
        QThread::msleep(PollMs);
    }
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        inherited.remove(QString::fromLatin1(name));
    for (const QString& setting : environment)
        inherited.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(inherited);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setChildProcessModifier(inChild);
    process.start(binary_, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    return process.waitForStarted() && WaitUntilHosting();
}

void ServerProcess::Kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

// Until this very process holds the listening socket.
bool ServerProcess::WaitUntilHosting()
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(Pid()));
    for (int waited = 0; waited < PortWaitMs && IsRunning(); waited += PollMs) {
        const QStringList listeners = ListenersOnPort();
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (listeners.contains(fd.symLinkTarget().section(u'/', -1)))
                return true;
        }
        QThread::msleep(PollMs);
    }
    return false;
}

int ServerProcess::OpenFiles() const
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(Pid()));
    if (!IsRunning() || !fds.exists())
        return -1;
    return int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

qint64 ServerProcess::ResidentKiB() const
{
    return StatusKiB("VmRSS:");
}

qint64 ServerProcess::PeakResidentKiB() const
{
    return StatusKiB("VmHWM:");
}

qint64 ServerProcess::ProcessorMs() const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid()));
    if (!IsRunning() || !stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the name, which is in parentheses and may hold blanks: utime and stime
    // are the 12th and 13th of them.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// A line of /proc/PID/status such as "VmRSS:     1234 kB".
qint64 ServerProcess::StatusKiB(const char* field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid()));
    if (!IsRunning() || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
