// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "measures.h"

#include <QString>

// The figures side by side with what they are measured against, as Markdown.
namespace mdlReport {

struct Results
{
    mdlMeasures::Games games;
    mdlFigures::Spread webMoves;
    mdlFigures::Spread tcp;
    mdlFigures::Spread enet;
    mdlMeasures::Relay serverRelay;
    mdlMeasures::Relay rawRelay;
    mdlMeasures::Resident empty;
    mdlMeasures::StartUp startUp;
};

// The goals, one row each, with the ratio and whether it is met.
QString GoalTable(const Results& results);
// p50, p99 and max of each round trip.
QString RoundTripTable(const Results& results);
// Where each program's resident memory lies.
QString MemoryTable(const Results& results);
// nproc, the CPU model, the kernel, Qt and the date.
QString Machine();
// docs/performance.md, whole.
QString Document(const Results& results);

} // namespace mdlReport
