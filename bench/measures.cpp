// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures.h"

#include "constants.h"
#include "programs.h"

#include <QThread>

#include <cstdio>

namespace Measures {

namespace {

using Children::Child;
using Children::Printed;

constexpr int SettleMs = 500;

// Nanoseconds from the start until the window says it is shown.
qint64 StartEmptyWindow(bool label, Child* kept = nullptr)
{
    const qint64 startedAt = Figures::NowNs();
    Child empty = Children::StartOffscreen(
        Children::Sibling(QStringLiteral("bench_empty_window")),
        label ? QStringList{QStringLiteral("label")} : QStringList{}, ServerProcessor);
    Children::AwaitLine(empty, QStringLiteral("shown"));
    const qint64 ns = Figures::NowNs() - startedAt;
    if (kept)
        *kept = std::move(empty);
    else
        Children::Stop(empty);
    return ns;
}

Resident ResidentOf(const Child& child)
{
    const auto pid = pid_t(child.process->processId());
    return {double(Figures::StatusKiB(pid, "VmHWM")), double(Figures::StatusKiB(pid, "RssAnon")),
            double(Figures::StatusKiB(pid, "RssFile")),
            double(Figures::SmapsKiB(pid, "Private_Dirty"))};
}

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

} // namespace

Child StartServer(const QString& serverBinary, int processor, qint64* startUpNs)
{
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

Games PlayGames(const QString& serverBinary)
{
    Child server = StartServer(serverBinary);
    const QString player = Children::Sibling(QStringLiteral("bench_player"));
    const QString port = QString::number(Velmar::Port);
    const QString games = QString::number(GamesPlayed);
    Child first = Children::Start(
        player, {port, QStringLiteral("Ann"), games, QString::number(server.process->processId())});
    Children::AwaitLine(first, QStringLiteral("joined"));
    Child second = Children::Start(player, {port, QStringLiteral("Bob"), games});
    const Printed firstPrinted = Children::Finish(first);
    const Printed secondPrinted = Children::Finish(second);
    Games result;
    result.resident = ResidentOf(server);
    Children::Stop(server);

    std::vector<qint64> samples = Children::Numbers(firstPrinted, QStringLiteral("move_rtt_ns"));
    const std::vector<qint64> more =
        Children::Numbers(secondPrinted, QStringLiteral("move_rtt_ns"));
    samples.insert(samples.end(), more.begin(), more.end());
    result.moves = Figures::Summarise(samples);
    result.growthKiB = Children::Number(firstPrinted, QStringLiteral("server_rss_kib_last")) -
                       Children::Number(firstPrinted, QStringLiteral("server_rss_kib_early"));
    return result;
}

Resident EmptyWindowResident()
{
    Child empty;
    StartEmptyWindow(false, &empty);
    QThread::msleep(SettleMs);
    const Resident resident = ResidentOf(empty);
    Children::Stop(empty);
    return resident;
}

StartUp StartUpTimes(const QString& serverBinary)
{
    std::vector<double> server, empty, label;
    // Taken in turns, so that none profits alone from what another left in the caches, after a
    // first turn that only warms them.
    for (int run = -1; run < StartUpRuns; ++run) {
        qint64 ns = 0;
        Child running = StartServer(serverBinary, ServerProcessor, &ns);
        Children::Stop(running);
        const double emptyMs = Ms(StartEmptyWindow(false));
        const double labelMs = Ms(StartEmptyWindow(true));
        if (run < 0)
            continue;
        server.push_back(Ms(ns));
        empty.push_back(emptyMs);
        label.push_back(labelMs);
    }
    return {Figures::Median(server), Figures::Median(empty), Figures::Median(label)};
}

} // namespace Measures
