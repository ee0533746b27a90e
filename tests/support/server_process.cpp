// SPDX-License-Identifier: GPL-3.0-or-later
#include "server_process.h"

#include "constants.h"
#include "programs.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

// Runs the server binary as a child process and reads its resource use from /proc. Start prepares
// the environment, launches the binary and returns true only once the port is reported as
// listening. The figures are looked up by the current process id at each call, with -1 standing
// for a process that is not running or a file that cannot be read. Kill also runs from the
// destructor, so a failed Start leaves no child behind for longer than the object lives.
bool ServerProcess::Start(const QStringList& environment, const std::function<void()>& inChild)
{
    if (!Programs::AwaitPortFree(Velmar::Port))
        return false;
    QProcessEnvironment inherited =
        Programs::WithoutDisplay(QProcessEnvironment::systemEnvironment());
    // Split at the first '=' only, so "A=b=c" sets A to "b=c"; a name that is already inherited
    // gets the new value.
    for (const QString& setting : environment)
        inherited.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(inherited);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setChildProcessModifier(inChild);
    process.start(binary_, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    return process.waitForStarted() &&
           Programs::AwaitListening(process, Velmar::Port) == Programs::Ready::Listening;
}

void ServerProcess::Kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // Waiting lets QProcess reap the child and leave the Running state, so the object can be
    // started again.
    process.waitForFinished();
}

int ServerProcess::OpenFiles() const
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(Pid()));
    if (!IsRunning() || !fds.exists())
        return -1;
    // Sockets and pipes appear here as links to names such as "socket:[123]", which look broken;
    // QDir leaves those out unless System is given.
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
    // The last ')' is the one that ends the name, even if the name holds one itself. Skipping it
    // and the blank makes fields[0] the state, so "7 (a b) S 1" yields "S", "1".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    // Multiplied before dividing to keep fractions of a second: 250 ticks at 100 a second give
    // 2500 ms.
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

// A line of /proc/PID/status such as "VmRSS:     1234 kB".
qint64 ServerProcess::StatusKiB(const char* field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid()));
    if (!IsRunning() || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The field includes its colon, and what follows is trimmed before splitting, so the
        // padding does not yield empty first words: "     1234 kB" gives 1234.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
