// SPDX-License-Identifier: GPL-3.0-or-later
#include "figures.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace mdlFigures {

namespace {

double Micro(qint64 ns)
{
    return double(ns) / 1000.0;
}

// Nearest rank: the smallest sample that at least the fraction of samples does not exceed.
qint64 Rank(const std::vector<qint64>& sorted, double fraction)
{
    const auto rank = qsizetype(fraction * double(sorted.size()) + 0.999999);
    return sorted[size_t(std::clamp<qsizetype>(rank - 1, 0, qsizetype(sorted.size()) - 1))];
}

} // namespace

qint64 NowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Spread Summarise(std::vector<qint64> samplesNs)
{
    if (samplesNs.empty())
        return {};
    std::sort(samplesNs.begin(), samplesNs.end());
    return {Micro(Rank(samplesNs, 0.50)), Micro(Rank(samplesNs, 0.99)), Micro(samplesNs.back()),
            qsizetype(samplesNs.size())};
}

void Print(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

void PrintSpread(const char* name, const Spread& spread)
{
    std::printf("%s_p50_us %.3f\n%s_p99_us %.3f\n%s_max_us %.3f\n%s_count %lld\n", name,
                spread.p50Us, name, spread.p99Us, name, spread.maxUs, name,
                static_cast<long long>(spread.count));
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
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The name in parentheses may hold spaces; utime and stime are the 12th and 13th fields
    // after it.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace mdlFigures
