// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "measures.h"
#include "plots.h"
#include "rounds.h"

#include <QString>

// The figures side by side with what they are measured against, as Markdown.
namespace Report {

struct Results
{
    Rounds::Results rounds;
    Measures::Games games;
    Measures::Resident empty;
    Measures::StartUp startUp;
};

// nproc, the CPU model, the kernel, Qt and the date.
QString Machine();
// Each server on the same topology: medians over the rounds with their lowest and highest, and
// the ratios to the raw relay, paired round by round.
QString ServerTable(const Results& results);
// Each bridge in front of Velmar_Server, the ratios paired to the plain Qt bridge's: the moves,
// then the chat.
QString BridgeMoveTable(const Results& results);
QString BridgeChatTable(const Results& results);
// A browser's fresh join through Velmar_Web, and its resume after a drop.
QString SeatTable(const Results& results);
// The goals, one row each, with whether it is met.
QString GoalTable(const Results& results);
// The long run's moves, and where each program's resident memory lies.
QString LongRunTable(const Results& results);
// docs/performance.md, whole, showing the pictures that lie beside it.
QString Document(const Results& results, const std::vector<Plots::Picture>& pictures);

} // namespace Report
