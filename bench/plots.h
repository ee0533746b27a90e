// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rounds.h"

#include <QString>

#include <vector>

// The rounds' figures as pictures: written here as data, drawn by gnuplot as SVG.
namespace Plots {

struct Picture
{
    QString file; // beside the page
    QString alt;
    bool bridges; // shown with the bridges, else with the servers
};

// Writes the data into dataDir and has gnuplot draw each picture into pictureDir; the run ends
// with a message when gnuplot fails.
std::vector<Picture> Draw(const Rounds::Results& results, const QString& dataDir,
                          const QString& pictureDir);

} // namespace Plots
