// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

// What every benchmark program shares: a clock, percentiles, and the "name value" lines through
// which it hands its figures to velmar_bench.
namespace Figures {

// Monotonic and system-wide, so that times taken in two processes compare.
qint64 NowNs();
// Nearest rank: the smallest sample that at least the fraction of the sorted samples do not
// exceed.
qint64 Percentile(const std::vector<qint64>& sorted, double fraction);

void Print(const char* name, double value);
// Raw samples, for a driver that merges several processes' samples before taking percentiles.
void PrintSamples(const char* name, const std::vector<qint64>& samplesNs);

// A "Vm…" line of /proc/<pid>/status, in KiB; -1 when the process or the line is not there.
qint64 StatusKiB(pid_t pid, const char* field);
// A line of /proc/<pid>/smaps_rollup, such as "Private_Dirty", in KiB; -1 likewise.
qint64 SmapsKiB(pid_t pid, const char* field);
// The processor time the process's threads have used so far, to the nanosecond, as the scheduler
// counts it; 0 when the process is not there.
double CpuSeconds(pid_t pid);

} // namespace Figures
