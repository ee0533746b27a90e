// SPDX-License-Identifier: GPL-3.0-or-later
#include "figures.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Figures {

// sorted must be ascending and not empty: with no samples the clamp's upper bound would be -1,
// below its lower one.
qint64 Percentile(const std::vector<qint64>& sorted, double fraction)
{
    // Adding just under 1 and truncating rounds up, yet forgives a product a hair above a whole
    // number. For 5 samples and 0.5, 2.5 becomes 3.499999, so rank 3 and index 2.
    const auto rank = qsizetype(fraction * double(sorted.size()) + 0.999999);
    return sorted[size_t(std::clamp<qsizetype>(rank - 1, 0, qsizetype(sorted.size()) - 1))];
}

qint64 NowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void Print(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    // Standard output into a pipe is block-buffered; without the flush the reader would get the
    // line late.
    std::fflush(stdout);
}

void PrintSamples(const char* name, const std::vector<qint64>& samplesNs)
{
    std::printf("%s", name);
    for (const qint64 sample : samplesNs)
        std::printf(" %lld", static_cast<long long>(sample));
    std::printf("\n");
    std::fflush(stdout);
}

namespace {

qint64 ProcKiB(pid_t pid, const char* file, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // The colon keeps a field from matching a longer name, as "Pss" would "Pss_Dirty". From
    // "VmRSS:   1234 kB", what follows the colon is trimmed and cut at the first space, giving
    // 1234.
    const QString prefix = QString::fromLatin1(field) + u':';
    QTextStream lines(&status);
    for (QString line = lines.readLine(); !line.isNull(); line = lines.readLine()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().section(u' ', 0, 0).toLongLong();
    }
    return -1;
}

} // namespace

qint64 StatusKiB(pid_t pid, const char* field)
{
    return ProcKiB(pid, "status", field);
}

qint64 SmapsKiB(pid_t pid, const char* field)
{
    return ProcKiB(pid, "smaps_rollup", field);
}

double CpuSeconds(pid_t pid)
{
    // /proc/PID/stat counts in clock ticks, 10 ms here; schedstat's first field is nanoseconds.
    qint64 ns = 0;
    // Each thread has its own schedstat, so the process's time is the sum over its task
    // directories.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + u"/schedstat"_qs));
        // A thread may end between the listing and this open; it is then left out of the sum.
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').front().toLongLong();
    }
    return double(ns) / 1e9;
}

} // namespace Figures
