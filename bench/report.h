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
    mdlMeasures::Rounds rounds;
    mdlMeasures::Resident empty;
    mdlMeasures::StartUp startUp;
};

// Each server on the same topology, driven by the same client: medians over the rounds, and the
// ratios to the raw relay paired round by round.
QString FairTable(const Results& results);
// The goals, one row each, with the ratio and whether it is met.
QString GoalTable(const Results& results);
// p50, p99 and max of the round trips measured otherwise, for context.
QString RoundTripTable(const Results& results);
// Where each program's resident memory lies.
QString MemoryTable(const Results& results);
// nproc, the CPU model, the kernel, Qt and the date.
QString Machine();
// docs/performance.md, whole.
QString Document(const Results& results);

} // namespace mdlReport
