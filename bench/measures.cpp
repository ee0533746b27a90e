// SPDX-License-Identifier: GPL-3.0-or-later
#include "measures.h"

#include "children.h"
#include "constants.h"
#include "sockets.h"

#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mdlMeasures {

namespace {

using mdlChildren::Child;
using mdlChildren::Figures;

constexpr int ReadyMs = 10'000;
constexpr int RunMs = 300'000;
constexpr int SettleMs = 500;
// Every server and its two players run on the same three processors, one each; a program whose
// start-up is timed runs where the servers do.
constexpr int ServerProcessor = 0;
constexpr int FirstPlayerProcessor = 1;
constexpr int SecondPlayerProcessor = 2;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "velmar_bench: %s\n", what);
    std::exit(EXIT_FAILURE);
}

Figures RunSibling(const QString& name, const QStringList& arguments = {})
{
    Child child = mdlChildren::Start(mdlChildren::Sibling(name), arguments);
    return mdlChildren::Finish(child, RunMs);
}

// What mdlFigures::PrintSpread printed under the name.
mdlFigures::Spread SpreadOf(const Figures& figures, const QString& name)
{
    const auto number = [&](const char* suffix) {
        return mdlChildren::Number(figures, name + QLatin1String(suffix));
    };
    return {number("_p50_us"), number("_p99_us"), number("_max_us"), qsizetype(number("_count"))};
}

// Without a display; nothing in the environment may choose another platform.
Child StartOffscreen(const QString& program, const QStringList& more = {}, int processor = -1)
{
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return mdlChildren::Start(
        program, QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} + more,
        processor);
}

// Milliseconds from the exec until the server accepts connections on the game's port.
double AwaitServer(Child& server, qint64 startedAt)
{
    for (;;) {
        if (mdlSockets::IsAccepting(Velmar::Port))
            return double(mdlFigures::NowNs() - startedAt) / 1e6;
        if (server.process->state() != QProcess::Running ||
            mdlFigures::NowNs() - startedAt > qint64(ReadyMs) * 1'000'000)
            Fail("the server did not start hosting on port 4000");
        QThread::usleep(100);
    }
}

Child StartServer(const QString& serverBinary, double* startUpMs = nullptr, int processor = -1)
{
    const qint64 startedAt = mdlFigures::NowNs();
    Child server = StartOffscreen(serverBinary, {}, processor);
    const double ms = AwaitServer(server, startedAt);
    if (startUpMs)
        *startUpMs = ms;
    return server;
}

double EmptyWindowStartUp(bool label, Child* kept = nullptr)
{
    const qint64 startedAt = mdlFigures::NowNs();
    Child empty = StartOffscreen(mdlChildren::Sibling(QStringLiteral("bench_empty_window")),
                                 label ? QStringList{QStringLiteral("label")} : QStringList{},
                                 ServerProcessor);
    if (mdlChildren::AwaitLine(empty, QStringLiteral("shown"), ReadyMs).isNull())
        Fail("the empty window did not show");
    const double ms = double(mdlFigures::NowNs() - startedAt) / 1e6;
    if (kept)
        *kept = std::move(empty);
    else
        mdlChildren::Stop(empty);
    return ms;
}

Resident ResidentOf(const Child& child)
{
    const auto pid = pid_t(child.process->processId());
    return {double(mdlFigures::StatusKiB(pid, "VmHWM")),
            double(mdlFigures::StatusKiB(pid, "RssAnon")),
            double(mdlFigures::StatusKiB(pid, "RssFile")),
            double(mdlFigures::SmapsKiB(pid, "Private_Dirty"))};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The programs each anchor runs as, and how the client reaches it.
struct AnchorProgram
{
    const char* relay; // nullptr: the real server
    const char* transport;
};

constexpr std::array<AnchorProgram, Anchors> Programs{{{"bench_raw_relay", "tcp"},
                                                       {"bench_qt_relay", "tcp"},
                                                       {"bench_enet_relay", "enet"},
                                                       {nullptr, "tcp"}}};

Child StartAnchor(Anchor anchor, const QString& serverBinary)
{
    const AnchorProgram& program = Programs[size_t(anchor)];
    if (!program.relay)
        return StartServer(serverBinary, nullptr, ServerProcessor);
    Child relay = mdlChildren::Start(mdlChildren::Sibling(QString::fromLatin1(program.relay)),
                                     {QString::number(Velmar::Port)}, ServerProcessor);
    if (mdlChildren::AwaitLine(relay, QStringLiteral("ready"), ReadyMs).isNull())
        Fail("a relay did not start");
    return relay;
}

// The first player joins and is waited for; the second just starts.
Child StartClient(Anchor anchor, const QString& name, const QStringList& what, bool awaitJoined)
{
    Child client =
        mdlChildren::Start(mdlChildren::Sibling(QStringLiteral("bench_raw_client")),
                           QStringList{QString::fromLatin1(Programs[size_t(anchor)].transport),
                                       QString::number(Velmar::Port), name} +
                               what,
                           awaitJoined ? FirstPlayerProcessor : SecondPlayerProcessor);
    if (awaitJoined && mdlChildren::AwaitLine(client, QStringLiteral("joined"), ReadyMs).isNull())
        Fail("a measuring client did not join");
    return client;
}

void PlayMoves(Anchor anchor, const QString& serverBinary, Run& run)
{
    Child server = StartAnchor(anchor, serverBinary);
    const QStringList moves{QStringLiteral("moves"), QString::number(FairGames)};
    Child first = StartClient(anchor, QStringLiteral("Ann"), moves, true);
    Child second = StartClient(anchor, QStringLiteral("Bob"), moves, false);
    std::vector<qint64> samples =
        mdlChildren::Numbers(mdlChildren::Finish(first, RunMs), QStringLiteral("move_rtt_ns"));
    const std::vector<qint64> more =
        mdlChildren::Numbers(mdlChildren::Finish(second, RunMs), QStringLiteral("move_rtt_ns"));
    samples.insert(samples.end(), more.begin(), more.end());
    mdlChildren::Stop(server);
    const mdlFigures::Spread spread = mdlFigures::Summarise(samples);
    run.p50Us = spread.p50Us;
    run.p99Us = spread.p99Us;
}

void Chat(Anchor anchor, const QString& serverBinary, Run& run)
{
    Child server = StartAnchor(anchor, serverBinary);
    const auto pid = pid_t(server.process->processId());
    Child receiver = StartClient(anchor, QStringLiteral("Rae"), {QStringLiteral("receive")}, true);
    const double cpuBefore = mdlFigures::CpuSeconds(pid);
    const qint64 startedAt = mdlFigures::NowNs();
    Child sender = StartClient(anchor, QStringLiteral("Sam"),
                               {QStringLiteral("send"), QString::number(ChatSeconds)}, false);
    const Figures sent = mdlChildren::Finish(sender, RunMs);
    const Figures received = mdlChildren::Finish(receiver, RunMs);
    const double cpu = mdlFigures::CpuSeconds(pid) - cpuBefore;
    const double seconds = double(mdlFigures::NowNs() - startedAt) / 1e9;
    mdlChildren::Stop(server);
    const auto both = [&](const char* name) {
        return std::pair(mdlChildren::Number(sent, QLatin1String(name)),
                         mdlChildren::Number(received, QLatin1String(name)));
    };
    const auto [sentRate, receivedRate] = both("lines_per_s");
    const auto [sentShare, receivedShare] = both("cpu_share");
    const auto [sentLost, receivedLost] = both("lost");
    const auto [sentOut, receivedOut] = both("out_of_sequence");
    run.linesPerSecond = std::min(sentRate, receivedRate);
    run.cpuNsPerLine = cpu * 1e9 / mdlChildren::Number(received, QStringLiteral("lines"));
    run.serverShare = cpu / seconds;
    run.clientShare = std::max(sentShare, receivedShare);
    run.lost = qint64(sentLost + receivedLost);
    run.outOfSequence = qint64(sentOut + receivedOut);
}

} // namespace

bool PortIsFree()
{
    if (!mdlSockets::IsAccepting(Velmar::Port))
        return true;
    std::fprintf(stderr, "velmar_bench: something already listens on port 4000; stop it first\n");
    return false;
}

mdlFigures::Spread TcpPingPong()
{
    return SpreadOf(RunSibling(QStringLiteral("bench_tcp_pingpong")), QStringLiteral("tcp"));
}

mdlFigures::Spread EnetPingPong()
{
    return SpreadOf(RunSibling(QStringLiteral("bench_enet_pingpong")), QStringLiteral("enet"));
}

Games PlayGames(const QString& serverBinary)
{
    Child server = StartServer(serverBinary);
    const QString player = mdlChildren::Sibling(QStringLiteral("bench_player"));
    const QString port = QString::number(Velmar::Port);
    const QString games = QString::number(GamesPlayed);
    Child first = mdlChildren::Start(
        player, {port, QStringLiteral("Ann"), games, QString::number(server.process->processId())});
    if (mdlChildren::AwaitLine(first, QStringLiteral("joined"), ReadyMs).isNull())
        Fail("the first player did not join");
    Child second = mdlChildren::Start(player, {port, QStringLiteral("Bob"), games});
    const Figures firstFigures = mdlChildren::Finish(first, RunMs);
    const Figures secondFigures = mdlChildren::Finish(second, RunMs);
    Games result;
    result.resident = ResidentOf(server);
    mdlChildren::Stop(server);

    std::vector<qint64> samples = mdlChildren::Numbers(firstFigures, QStringLiteral("move_rtt_ns"));
    const std::vector<qint64> more =
        mdlChildren::Numbers(secondFigures, QStringLiteral("move_rtt_ns"));
    samples.insert(samples.end(), more.begin(), more.end());
    result.moves = mdlFigures::Summarise(samples);
    result.growthKiB = mdlChildren::Number(firstFigures, QStringLiteral("server_rss_kib_last")) -
                       mdlChildren::Number(firstFigures, QStringLiteral("server_rss_kib_early"));
    return result;
}

mdlFigures::Spread PlayGamesThroughGateway(const QString& serverBinary, const QString& webBinary)
{
    Child server = StartServer(serverBinary);
    Child web = mdlChildren::Start(webBinary, {});
    if (mdlChildren::AwaitLine(web, QStringLiteral("Velmar_Web:"), ReadyMs).isNull())
        Fail("the gateway did not start");
    const QString player = mdlChildren::Sibling(QStringLiteral("bench_web_player"));
    const QString port = QStringLiteral("4080");
    const QString games = QString::number(WebGamesPlayed);
    Child first = mdlChildren::Start(player, {port, QStringLiteral("Ann"), games});
    if (mdlChildren::AwaitLine(first, QStringLiteral("joined"), ReadyMs).isNull())
        Fail("the first browser-side player did not join");
    Child second = mdlChildren::Start(player, {port, QStringLiteral("Bob"), games});
    std::vector<qint64> samples =
        mdlChildren::Numbers(mdlChildren::Finish(first, RunMs), QStringLiteral("web_move_rtt_ns"));
    const std::vector<qint64> more =
        mdlChildren::Numbers(mdlChildren::Finish(second, RunMs), QStringLiteral("web_move_rtt_ns"));
    samples.insert(samples.end(), more.begin(), more.end());
    mdlChildren::Stop(web);
    mdlChildren::Stop(server);
    return mdlFigures::Summarise(samples);
}

Rounds PlayAndChat(const QString& serverBinary)
{
    Rounds rounds;
    for (int round = 0; round < FairRounds; ++round) {
        std::fprintf(stderr, "velmar_bench: round %d of %d\n", round + 1, FairRounds);
        for (int turn = 0; turn < Anchors; ++turn) {
            const auto anchor = Anchor((round + turn) % Anchors);
            Run run;
            PlayMoves(anchor, serverBinary, run);
            Chat(anchor, serverBinary, run);
            rounds[size_t(anchor)].push_back(run);
        }
    }
    return rounds;
}

Resident EmptyWindowResident()
{
    Child empty;
    EmptyWindowStartUp(false, &empty);
    QThread::msleep(SettleMs);
    const Resident resident = ResidentOf(empty);
    mdlChildren::Stop(empty);
    return resident;
}

StartUp StartUpTimes(const QString& serverBinary)
{
    std::vector<double> server, empty, label;
    // Taken in turns, so that none profits alone from what another left in the caches, after a
    // first turn that only warms them.
    for (int run = -1; run < StartUpRuns; ++run) {
        double ms = 0;
        Child running = StartServer(serverBinary, &ms, ServerProcessor);
        server.push_back(ms);
        mdlChildren::Stop(running);
        empty.push_back(EmptyWindowStartUp(false));
        label.push_back(EmptyWindowStartUp(true));
    }
    return {Median({server.begin() + 1, server.end()}), Median({empty.begin() + 1, empty.end()}),
            Median({label.begin() + 1, label.end()})};
}

} // namespace mdlMeasures
