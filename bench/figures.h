// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// What every benchmark program shares: a clock, percentiles, and the "name value" lines through
// which it hands its figures to velmar_bench.
namespace mdlFigures {

struct Spread
{
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    qsizetype count = 0;
};

// Monotonic and system-wide, so that times taken in two processes compare.
qint64 NowNs();
Spread Summarise(std::vector<qint64> samplesNs);

void Print(const char* name, double value);
void PrintSpread(const char* name, const Spread& spread);
// Raw samples, for a driver that merges several processes' samples before taking percentiles.
void PrintSamples(const char* name, const std::vector<qint64>& samplesNs);

// A "Vm…" line of /proc/<pid>/status, in KiB; -1 when the process or the line is not there.
qint64 StatusKiB(pid_t pid, const char* field);
// A line of /proc/<pid>/smaps_rollup, such as "Private_Dirty", in KiB; -1 likewise.
qint64 SmapsKiB(pid_t pid, const char* field);
// The processor time the process has used so far, user and system; -1 when it is not there.
double CpuSeconds(pid_t pid);

} // namespace mdlFigures
