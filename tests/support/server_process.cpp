#include "server_process.h"

#include "constants.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

bool ServerProcess::Start(const QStringList& environment)
{
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        inherited.remove(QString::fromLatin1(name));
    for (const QString& setting : environment)
        inherited.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(inherited);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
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

// A connection that is taken and dropped at once; the server forgets it.
bool ServerProcess::WaitUntilHosting()
{
    for (int attempt = 0; attempt < 300 && IsRunning(); ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, Velmar::Port);
        if (probe.waitForConnected(1000)) {
            probe.abort();
            return true;
        }
        QThread::msleep(50);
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
