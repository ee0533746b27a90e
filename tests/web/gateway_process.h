// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "constants.h"
#include "raw_browser.h"
#include "recorder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

using Velmar::WebPort;

// The real Velmar_Web on its own port, started by a test.
class GatewayProcess
{
public:
    ~GatewayProcess()
    {
        process.kill();
        process.waitForFinished();
    }

    // With at most descriptors open files from its start, when given; until it serves its page.
    bool start(rlim_t descriptors = 0, const QStringList& options = {})
    {
        if (descriptors > 0) {
            process.setChildProcessModifier([descriptors] {
                const rlimit limit{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(VELMAR_WEB_BINARY), options);
        return process.waitForStarted() && WaitFor([this] { return serves(); }, 10'000);
    }

    bool isRunning() const { return process.state() == QProcess::Running; }

    bool serves()
    {
        RawBrowser browser;
        return browser.open(WebPort, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", 1000) &&
               browser.received().startsWith("HTTP/1.1 200 OK");
    }

    int openFiles() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(process.processId()))
                       .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                       .size());
    }

    // Its user and system time so far, in clock ticks.
    long cpuTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // After the name in parentheses: state is field 3, utime 14 and stime 15.
        const QList<QByteArray> fields = stat.readAll().split(')').last().simplified().split(' ');
        return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
    }

    // Sets the limit on its open files while it runs, under the hard limit that it started with.
    bool limitFiles(rlim_t descriptors)
    {
        rlimit limit{};
        return prlimit(pid_t(process.processId()), RLIMIT_NOFILE, nullptr, &limit) == 0 &&
               (limit.rlim_cur = std::min(descriptors, limit.rlim_max),
                prlimit(pid_t(process.processId()), RLIMIT_NOFILE, &limit, nullptr) == 0);
    }

    // Its children, as /proc lists them: the processes whose parent it is.
    QList<qint64> children() const
    {
        QList<qint64> found;
        const QString self = QString::number(process.processId());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // After the name in parentheses: state, then the parent's id.
            const QList<QByteArray> fields =
                stat.readAll().split(')').last().simplified().split(' ');
            if (fields.size() > 1 && fields[0] != "Z" && fields[1] == self.toLatin1())
                found << pid.toLongLong();
        }
        return found;
    }

    // What it has written on standard error so far.
    const QByteArray& journal()
    {
        noted += process.readAllStandardError();
        return noted;
    }

    QProcess process;
    QByteArray noted;
};

// Whether process pid has ended: it is no more, or it is a zombie that nobody has reaped.
inline bool IsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) ||
           stat.readAll().split(')').last().simplified().startsWith('Z');
}
