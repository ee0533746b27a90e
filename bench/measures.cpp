// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures.h"

#include "constants.h"
#include "data.h"
#include "figures.h"
#include "programs.h"

#include <QThread>

#include <cstdio>

namespace Measures {

namespace {

using Children::Child;
using Children::Printed;

// How long EmptyWindowResident() waits between the window's "shown" line and reading its memory,
// so that pages touched just after showing count too.
constexpr int SettleMs = 500;

// Nanoseconds from the start until the window says it is shown.
qint64 StartEmptyWindow(bool label, Child* kept = nullptr)
{
    // The clock starts before the launch, so the figure holds the making of the process and the
    // loading of its libraries, not just the window's own work.
    const qint64 startedAt = Figures::NowNs();
    Child empty = Children::StartOffscreen(
        Children::Sibling(QStringLiteral("bench_empty_window")),
        label ? QStringList{QStringLiteral("label")} : QStringList{}, ServerProcessor);
    Children::AwaitLine(empty, QStringLiteral("shown"));
    const qint64 ns = Figures::NowNs() - startedAt;
    // With kept, the running child passes to the caller, who must stop it. Otherwise it ends here,
    // after ns was taken, so that stopping is not in the time.
    if (kept)
        *kept = std::move(empty);
    else
        Children::Stop(empty);
    return ns;
}

// Where resident memory lies: the process's own heap and stacks, and pages of mapped files (the
// libraries, plugins and fonts), which other processes may share; private dirty is what is the
// process's own and written, which no other shares.
QJsonObject ResidentOf(const Child& child)
{
    // The child must still be running: QProcess gives 0 as the id of one that is not.
    const auto pid = pid_t(child.process->processId());
    // The peak covers the process's whole life while the other figures hold for this moment, so it
    // can exceed anonymous and file together.
    return {{QStringLiteral("peak_kib"), double(Figures::StatusKiB(pid, "VmHWM"))},
            {QStringLiteral("anonymous_kib"), double(Figures::StatusKiB(pid, "RssAnon"))},
            {QStringLiteral("file_kib"), double(Figures::StatusKiB(pid, "RssFile"))},
            {QStringLiteral("private_dirty_kib"), double(Figures::SmapsKiB(pid, "Private_Dirty"))}};
}

double Ms(qint64 ns)
{
    // The division is in floating point and keeps the fraction: 1 500 000 ns gives 1.5.
    return double(ns) / 1e6;
}

} // namespace

Child StartServer(const QString& serverBinary, int processor, qint64* startUpNs)
{
    // Taken before the launch and handed to AwaitListening(), so that the start of the process is
    // part of the time.
    const qint64 startedAt = Figures::NowNs();
    Child server = Children::StartOffscreen(serverBinary, {}, processor);
    const qint64 ns = Children::AwaitListening(server, Velmar::Port, startedAt);
    if (startUpNs)
        *startUpNs = ns;
    return server;
}

bool PortsAreFree()
{
    for (const quint16 port : {Velmar::Port, Velmar::WebPort}) {
        if (Programs::Accepts(port)) {
            std::fprintf(stderr, "velmar_bench: something already listens on port %d; stop it\n",
                         int(port));
            return false;
        }
    }
    return true;
}

void PlayGames(const QString& serverBinary)
{
    // Started without a processor, unlike the timed start in StartUpTimes().
    Child server = StartServer(serverBinary);
    const QString player = Children::Sibling(QStringLiteral("bench_player"));
    const QString port = QString::number(Velmar::Port);
    const QString games = QString::number(GamesPlayed);
    // Only the first player is given the server's process id; the server_rss_kib figures below are
    // read from its output alone.
    Child first = Children::Start(
        player, {port, QStringLiteral("Ann"), games, QString::number(server.process->processId())});
    // The second player starts only once the first has joined, so the two join in the same order
    // in every run.
    Children::AwaitLine(first, QStringLiteral("joined"));
    Child second = Children::Start(player, {port, QStringLiteral("Bob"), games});
    const Printed firstPrinted = Children::Finish(first);
    const Printed secondPrinted = Children::Finish(second);
    // Read after both players have finished and before the server is stopped: earlier would miss
    // the last games, later there is no process to read.
    const QJsonObject resident = ResidentOf(server);
    Children::Stop(server);

    std::vector<qint64> samples = Children::Numbers(firstPrinted, QStringLiteral("move_rtt_ns"));
    const std::vector<qint64> more =
        Children::Numbers(secondPrinted, QStringLiteral("move_rtt_ns"));
    // Both players' round trips go into one set, so the record describes the moves of the two
    // together.
    samples.insert(samples.end(), more.begin(), more.end());
    Data::Write("long_run",
                {{QStringLiteral("games"), GamesPlayed},
                 {QStringLiteral("round_trip"), Data::RoundTrips(std::move(samples))},
                 {QStringLiteral("resident"), resident},
                 {QStringLiteral("growth_kib"),
                  Children::Number(firstPrinted, QStringLiteral("server_rss_kib_last")) -
                      Children::Number(firstPrinted, QStringLiteral("server_rss_kib_early"))}});
}

void EmptyWindowResident()
{
    Child empty;
    StartEmptyWindow(false, &empty);
    // The window is still running here, since StartEmptyWindow() handed it over instead of
    // stopping it.
    QThread::msleep(SettleMs);
    Data::Write("empty_window", {{QStringLiteral("resident"), ResidentOf(empty)}});
    Children::Stop(empty);
}

void StartUpTimes(const QString& serverBinary)
{
    // Taken in turns, so that none profits alone from what another left in the caches, after a
    // first turn that only warms them.
    for (int run = -1; run < StartUpRuns; ++run) {
        // Each program is stopped before the next starts, as they are timed on the same processor
        // and would slow one another.
        qint64 ns = 0;
        Child running = StartServer(serverBinary, ServerProcessor, &ns);
        Children::Stop(running);
        const double emptyMs = Ms(StartEmptyWindow(false));
        const double labelMs = Ms(StartEmptyWindow(true));
        // Run -1 is measured like the others but not written. Runs 0 to 29 become turns 1 to 30.
        if (run < 0)
            continue;
        Data::Write("start_up", {{QStringLiteral("turn"), run + 1},
                                 {QStringLiteral("server_ms"), Ms(ns)},
                                 {QStringLiteral("empty_ms"), emptyMs},
                                 {QStringLiteral("label_ms"), labelMs}});
    }
}

} // namespace Measures
