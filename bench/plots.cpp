// SPDX-License-Identifier: GPL-3.0-or-later
#include "plots.h"

#include "figures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace Plots {

namespace {

using Rounds::Anchor;
using Rounds::Run;

// Points on each curve of round trips: enough for its shape, few enough for a small file.
constexpr int CdfPoints = 400;
// How long one picture may take before the run ends as failed.
constexpr int GnuplotMs = 60'000;

// One column of a ratios file: its heading, and the member of Run that is compared. The heading is
// written between double quotes, so it may not hold one.
struct Ratio
{
    const char* title;
    double Run::*figure;
};

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "velmar_bench: %s\n", qPrintable(what));
    std::exit(EXIT_FAILURE);
}

// What an earlier run wrote is replaced, not added to.
void Open(QFile& file)
{
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        Fail(u"cannot write "_qs + file.fileName());
}

// A block for each anchor, headed by its title: the round trip in µs within which each share of
// the moves of every round was answered. Blocks are parted by two empty lines.
void WriteCdf(const QString& path, const Rounds::Results& r, const std::vector<Anchor>& anchors)
{
    QFile file(path);
    Open(file);
    // Declared after the file, the stream is destroyed first and so flushes its text while the
    // file is still open. The file is then complete when the function returns.
    QTextStream out(&file);
    for (const Anchor anchor : anchors) {
        // The empty lines go before every block but the first, so that gnuplot counts no extra
        // block.
        if (anchor != anchors.front())
            out << "\n\n";
        // The moves of all rounds go into one pool, so a round with more moves weighs more.
        std::vector<qint64> all;
        for (const Run& run : r.runs[size_t(anchor)])
            all.insert(all.end(), run.movesNs.begin(), run.movesNs.end());
        std::sort(all.begin(), all.end());
        out << '"' << Rounds::Title(anchor) << "\"\n";
        // Shares run from 0.0025 to 1 and never include 0. An anchor without moves gets its title
        // alone, and Percentile is not asked about an empty list.
        for (int point = 1; point <= CdfPoints && !all.empty(); ++point) {
            const double share = double(point) / CdfPoints;
            // Point 200 is the share 0.5: a median of 23 400 ns becomes the row "23.4 0.5".
            out << double(Figures::Percentile(all, share)) / 1e3 << ' ' << share << '\n';
        }
    }
}

// A row for each round: the anchor's figures over the base's in that round.
void WriteRatios(const QString& path, const Rounds::Results& r, Anchor anchor, Anchor base,
                 const std::vector<Ratio>& ratios)
{
    QFile file(path);
    Open(file);
    QTextStream out(&file);
    out << "round";
    // Paired gives a whole column at a time while the file is written by rows, so the columns are
    // gathered first.
    std::vector<std::vector<double>> columns;
    for (const Ratio& ratio : ratios) {
        out << " \"" << ratio.title << '"';
        columns.push_back(Rounds::Paired(r, anchor, base, ratio.figure));
    }
    out << '\n';
    // The first column sets the number of rows: there must be at least one ratio, and no column
    // may be shorter than the first.
    for (size_t round = 0; round < columns.front().size(); ++round) {
        // Rounds are counted from 1 in the file.
        out << round + 1;
        for (const std::vector<double>& column : columns)
            out << ' ' << column[round];
        out << '\n';
    }
}

// Runs one script from the source directory, with its input, output and heading set as gnuplot
// variables beforehand. It blocks until the picture is drawn.
void Gnuplot(const QString& script, const QString& data, const QString& picture,
             const QString& heading)
{
    QProcess gnuplot;
    // What gnuplot complains of shows up in this program's own output, ahead of the message below.
    gnuplot.setProcessChannelMode(QProcess::ForwardedChannels);
    // The texts go in single quotes, so none of them may hold one.
    gnuplot.start(
        QStringLiteral("gnuplot"),
        {QStringLiteral("-e"),
         QStringLiteral("data='%1'; picture='%2'; heading='%3'").arg(data, picture, heading),
         QStringLiteral(VELMAR_BENCH_SOURCE_DIR "/") + script});
    // The wait fails when gnuplot cannot be started or takes too long; the other two checks catch
    // a crash and a script that ended with an error.
    if (!gnuplot.waitForFinished(GnuplotMs) || gnuplot.exitStatus() != QProcess::NormalExit ||
        gnuplot.exitCode() != 0)
        Fail(u"gnuplot could not draw "_qs + picture);
}

} // namespace

// Writes all four data files before it draws anything. Of the two directories only dataDir is made
// here.
std::vector<Picture> Draw(const Rounds::Results& r, const QString& dataDir,
                          const QString& pictureDir)
{
    QDir().mkpath(dataDir);
    const auto data = [&dataDir](const char* name) { return dataDir + u'/' + QLatin1String(name); };
    // The order matters: picture(0) to picture(3) below pick the file names by position, so a
    // picture put in between shifts those after it.
    std::vector<Picture> pictures{
        {u"performance-servers.svg"_qs,
         u"The share of moves answered within each round trip, for every server (log scale)"_qs,
         false},
        {u"performance-servers-rounds.svg"_qs,
         u"Velmar_Server over the raw relay in each round: move p50 and p99, chat lines per "
         u"second, CPU per line"_qs,
         false},
        {u"performance-bridges.svg"_qs,
         u"The share of a browser's moves answered within each round trip, through every "
         u"bridge (log scale)"_qs,
         true},
        {u"performance-bridges-rounds.svg"_qs,
         u"Velmar_Web over the plain Qt bridge in each round: move p50, CPU per move, chat "
         u"lines per second, the gateway's and the server's CPU per line, peak memory"_qs,
         true}};
    // The blocks in the file follow the order of this list.
    WriteCdf(data("servers.dat"), r,
             {Anchor::RawRelay, Anchor::QtRelay, Anchor::EnetRelay, Anchor::Velmar});
    // A ratio above 1 means that Velmar's figure is the larger: better for chat lines per second,
    // worse for round trips and CPU. With 60 µs over 50 µs the row holds 1.2.
    WriteRatios(data("servers-rounds.dat"), r, Anchor::Velmar, Anchor::RawRelay,
                {{"move p50", &Run::p50Us},
                 {"move p99", &Run::p99Us},
                 {"chat lines/s", &Run::linesPerSecond},
                 {"CPU per line", &Run::serverCpuNsPerLine}});
    WriteCdf(data("bridges.dat"), r, {Anchor::Gateway, Anchor::QtBridge, Anchor::Websockify});
    WriteRatios(data("bridges-rounds.dat"), r, Anchor::Gateway, Anchor::QtBridge,
                {{"move p50", &Run::p50Us},
                 {"CPU per move", &Run::bridgeCpuUsPerMove},
                 {"chat lines/s", &Run::linesPerSecond},
                 {"gateway CPU per line", &Run::bridgeCpuNsPerLine},
                 {"server CPU per line", &Run::serverCpuNsPerLine},
                 {"peak memory", &Run::bridgePeakKiB}});
    const auto picture = [&pictureDir, &pictures](size_t index) {
        return pictureDir + u'/' + pictures[index].file;
    };
    // Each script serves twice, once for the servers and once for the bridges; only the variables
    // differ.
    Gnuplot(u"cdf.gp"_qs, data("servers.dat"), picture(0), u"Moves through each server"_qs);
    Gnuplot(u"ratios.gp"_qs, data("servers-rounds.dat"), picture(1),
            u"Velmar_Server over the raw relay, round by round"_qs);
    Gnuplot(u"cdf.gp"_qs, data("bridges.dat"), picture(2),
            u"Moves of a browser through each bridge"_qs);
    Gnuplot(u"ratios.gp"_qs, data("bridges-rounds.dat"), picture(3),
            u"Velmar_Web over the plain Qt bridge, round by round"_qs);
    // The names come back without pictureDir, for use beside the page.
    return pictures;
}

} // namespace Plots
