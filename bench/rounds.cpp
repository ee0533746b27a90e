// SPDX-License-Identifier: GPL-3.0-or-later
#include "rounds.h"

#include "constants.h"
#include "data.h"
#include "figures.h"
#include "measures.h"

#include <cstdio>
#include <optional>

namespace Rounds {

namespace {

using Children::Child;
using Children::Printed;

// The speech of bench_raw_client in which each player talks to an anchor.
struct Way
{
    const char* firstSpeech;
    const char* secondSpeech;
};

// Indexed by the value of Anchor, so the rows must stay in its order, as must the titles in Title.
// At a bridge the first player uses the bridge's speech while the second talks plain TCP to the
// server, so only the first player's traffic crosses the bridge.
constexpr std::array<Way, Anchors> Ways{{{"tcp", "tcp"},
                                         {"tcp", "tcp"},
                                         {"enet", "enet"},
                                         {"tcp", "tcp"},
                                         {"page", "tcp"},
                                         {"ws", "tcp"},
                                         {"ws", "tcp"}}};

const QString GamePort = QString::number(Velmar::Port);
const QString BridgePort = QString::number(Velmar::WebPort);
// Play sets both paths before the first round; Start and LaunchBridge read them.
QString ServerBinary;
QString GatewayBinary;

// The processes of one run: the server, and the bridge in front of it.
struct Topology
{
    Child server;
    // Empty when the players talk straight to a relay or the server.
    std::optional<Child> bridge;

    // The pids are asked of the processes themselves, so CPU time and memory have to be read
    // before stop().
    pid_t serverPid() const { return pid_t(server.process->processId()); }
    pid_t bridgePid() const { return bridge ? pid_t(bridge->process->processId()) : 0; }
    // 0 without a bridge, so callers can subtract two readings without asking whether there is
    // one.
    double bridgeCpu() const { return bridge ? Figures::CpuSeconds(bridgePid()) : 0; }

    // The bridge goes first, while the server it is connected to is still there.
    void stop()
    {
        if (bridge)
            Children::Stop(*bridge);
        Children::Stop(server);
    }
};

Child StartRelay(const char* program)
{
    Child relay = Children::Start(Children::Sibling(QString::fromLatin1(program)), {GamePort},
                                  Measures::ServerProcessor);
    // The relay says this once it listens; a player started earlier could find the port closed.
    Children::AwaitLine(relay, QStringLiteral("ready"));
    return relay;
}

Child LaunchBridge(Anchor anchor)
{
    const int processor = Measures::BridgeProcessor;
    switch (anchor) {
    case Anchor::Gateway:
        // It gets no arguments, so the ports it uses by itself have to agree with BridgePort and
        // GamePort.
        return Children::Start(GatewayBinary, {}, processor);
    case Anchor::QtBridge:
        return Children::Start(Children::Sibling(QStringLiteral("bench_qt_bridge")),
                               {BridgePort, GamePort}, processor);
    default:
        // One process for the one browser, as each handler it forks would be; it tells of every
        // connection.
        return Children::Start(QStringLiteral("websockify"),
                               {QStringLiteral("--run-once"), u"127.0.0.1:"_qs + BridgePort,
                                u"127.0.0.1:"_qs + GamePort},
                               processor, Children::Errors::Dropped);
    }
}

Child StartBridge(Anchor anchor)
{
    // Taken before the launch, so that it covers the process's own start. The plain Qt bridge
    // prints no line when it is up, so the wait is for the port, not for output as with a relay.
    const qint64 startedAt = Figures::NowNs();
    Child bridge = LaunchBridge(anchor);
    Children::AwaitListening(bridge, Velmar::WebPort, startedAt);
    return bridge;
}

Topology Start(Anchor anchor)
{
    switch (anchor) {
    case Anchor::RawRelay:
        return {StartRelay("bench_raw_relay"), {}};
    case Anchor::QtRelay:
        return {StartRelay("bench_qt_relay"), {}};
    case Anchor::EnetRelay:
        return {StartRelay("bench_enet_relay"), {}};
    default:
        break;
    }
    // A bridge needs the real server behind it, so the server is started first.
    Topology topology{Measures::StartServer(ServerBinary, Measures::ServerProcessor), {}};
    if (IsBridge(anchor))
        topology.bridge = StartBridge(anchor);
    return topology;
}

// Player 0 is the browser at a bridge; both players are the server's at a server.
Child StartPlayer(Anchor anchor, int player, const QString& name, const QStringList& what)
{
    const Way& way = Ways[size_t(anchor)];
    const bool browser = player == 0 && IsBridge(anchor);
    // At Velmar_Web, for example, player 0 gets "page", BridgePort and its name, and player 1 gets
    // "tcp", GamePort and its name; what then adds the mode and its arguments.
    return Children::Start(
        Children::Sibling(QStringLiteral("bench_raw_client")),
        QStringList{QString::fromLatin1(player == 0 ? way.firstSpeech : way.secondSpeech),
                    browser ? BridgePort : GamePort, name} +
            what,
        player == 0 ? Measures::FirstPlayerProcessor : Measures::SecondPlayerProcessor);
}

QString Title(Anchor anchor)
{
    static const std::array<QString, Anchors> titles{
        u"raw epoll relay"_qs, u"plain Qt relay"_qs,  u"ENet relay"_qs, u"Velmar_Server"_qs,
        u"Velmar_Web"_qs,      u"plain Qt bridge"_qs, u"websockify"_qs};
    return titles[size_t(anchor)];
}

// What every record of a run says first.
QJsonObject Record(int round, Anchor anchor)
{
    return {{QStringLiteral("round"), round + 1},
            {QStringLiteral("anchor"), Title(anchor)},
            {QStringLiteral("bridge"), IsBridge(anchor)}};
}

void PlayMoves(int round, Anchor anchor)
{
    Topology topology = Start(anchor);
    const QStringList moves{QStringLiteral("moves"), QString::number(Games)};
    Child first = StartPlayer(anchor, 0, QStringLiteral("Ann"), moves);
    Children::AwaitLine(first, QStringLiteral("joined"));
    // Read once the browser has joined and before the second player exists, so the browser's
    // handshake is left out of the cost of the moves.
    const double bridgeBefore = topology.bridgeCpu();
    Child second = StartPlayer(anchor, 1, QStringLiteral("Bob"), moves);
    // A client that has printed its figures keeps its connection until its input ends. The bridge
    // is therefore still running when its CPU time is read, and Finish may only come after that.
    const Printed firstPrinted = Children::AwaitFigures(first);
    const Printed secondPrinted = Children::AwaitFigures(second);
    const double bridgeCpu = topology.bridgeCpu() - bridgeBefore;
    Children::Finish(first);
    Children::Finish(second);
    topology.stop();

    std::vector<qint64> samples = Children::Numbers(firstPrinted, QStringLiteral("move_rtt_ns"));
    // At a bridge the second player's moves go directly to the server, and their times would
    // dilute the bridge's. Without one, both players take the same path and their samples are
    // pooled.
    if (!IsBridge(anchor)) {
        const std::vector<qint64> more =
            Children::Numbers(secondPrinted, QStringLiteral("move_rtt_ns"));
        samples.insert(samples.end(), more.begin(), more.end());
    }
    // Counts the winning moves too, which are not timed: 1 000 games of five moves make 5 000
    // moves but 4 000 timings over both players.
    const double moved = Children::Number(firstPrinted, QStringLiteral("moves")) +
                         Children::Number(secondPrinted, QStringLiteral("moves"));
    QJsonObject record = Record(round, anchor);
    record.insert(QStringLiteral("moves"), moved);
    record.insert(QStringLiteral("round_trip"), Data::RoundTrips(std::move(samples)));
    // Divided by both players' moves, since the boards that follow the second player's moves also
    // cross the bridge to the browser. 0.2 s over 5 000 moves is 40 µs each.
    if (topology.bridge)
        record.insert(QStringLiteral("bridge_cpu_us_per_move"), bridgeCpu * 1e6 / moved);
    Data::Write("moves", record);
}

// The first player sends and both take every line; at a bridge the browser sends.
void Chat(int round, Anchor anchor, int window)
{
    Topology topology = Start(anchor);
    Child receiver = StartPlayer(anchor, 1, QStringLiteral("Rae"), {QStringLiteral("receive")});
    // A line sent before the receiver is in would never reach it and would count as lost.
    Children::AwaitLine(receiver, QStringLiteral("joined"));
    // Unlike in PlayMoves, the readings start before the sender does, so its start and join are
    // part of the CPU figures.
    const double serverBefore = Figures::CpuSeconds(topology.serverPid());
    const double bridgeBefore = topology.bridgeCpu();
    const qint64 startedAt = Figures::NowNs();
    Child sender = StartPlayer(
        anchor, 0, QStringLiteral("Sam"),
        {QStringLiteral("send"), QString::number(ChatSeconds), QString::number(window)});
    const Printed sent = Children::AwaitFigures(sender);
    const Printed received = Children::AwaitFigures(receiver);
    // Both clients still hold their connections here, so the processes being read are alive.
    const double serverCpu = Figures::CpuSeconds(topology.serverPid()) - serverBefore;
    const double bridgeCpu = topology.bridgeCpu() - bridgeBefore;
    const double seconds = double(Figures::NowNs() - startedAt) / 1e9;
    QJsonObject record = Record(round, anchor);
    // The peak is that of the process's whole life, and each window has a fresh bridge, so no
    // earlier run shows in it. It must be read before Finish: websockify, run for one connection,
    // may end with its browser.
    if (topology.bridge)
        record.insert(QStringLiteral("bridge_peak_kib"),
                      double(Figures::StatusKiB(topology.bridgePid(), "VmHWM")));
    Children::Finish(sender);
    Children::Finish(receiver);
    topology.stop();

    const auto both = [&](const char* name) {
        return std::pair(Children::Number(sent, QLatin1String(name)),
                         Children::Number(received, QLatin1String(name)));
    };
    const auto [sentRate, receivedRate] = both("lines_per_s");
    const auto [sentShare, receivedShare] = both("cpu_share");
    const auto [sentLost, receivedLost] = both("lost");
    const auto [sentOut, receivedOut] = both("out_of_sequence");
    // Each line is counted once though it is delivered to both players, so the costs per line
    // below include both deliveries. 2 s of CPU for 1 000 000 lines gives 2 000 ns.
    const double lines = Children::Number(received, QStringLiteral("lines"));
    record.insert(QStringLiteral("window"), window);
    record.insert(QStringLiteral("lines"), lines);
    // The slower player's rate, and the busier one's share of a core.
    record.insert(QStringLiteral("lines_per_s"), std::min(sentRate, receivedRate));
    record.insert(QStringLiteral("server_cpu_ns_per_line"), serverCpu * 1e9 / lines);
    // 1 means one core kept busy throughout. The time runs from the sender's launch, whereas the
    // clients' rates run from their first line to their last.
    record.insert(QStringLiteral("server_share"), serverCpu / seconds);
    // Near 1, a client rather than the server may be what limits the rate.
    record.insert(QStringLiteral("client_share"), std::max(sentShare, receivedShare));
    if (topology.bridge) {
        record.insert(QStringLiteral("bridge_cpu_ns_per_line"), bridgeCpu * 1e9 / lines);
        record.insert(QStringLiteral("bridge_share"), bridgeCpu / seconds);
    }
    // A line that reaches neither player counts twice. Each client's figure is the sender's total
    // less what it received, so a repeated line offsets a missing one; out_of_sequence shows such
    // repeats.
    record.insert(QStringLiteral("lost"), sentLost + receivedLost);
    record.insert(QStringLiteral("out_of_sequence"), sentOut + receivedOut);
    Data::Write("chat", record);
}

void MeasureSeat(int round)
{
    Topology topology = Start(Anchor::Gateway);
    Child browser = Children::Start(
        Children::Sibling(QStringLiteral("bench_raw_client")),
        {QStringLiteral("page"), BridgePort, QStringLiteral("Ann"), QStringLiteral("seats")},
        Measures::FirstPlayerProcessor);
    // Nothing is sampled from the gateway here, so the client can be finished at once and its
    // figures taken from what it printed.
    const Printed printed = Children::Finish(browser);
    topology.stop();
    Data::Write("seat", {{QStringLiteral("round"), round + 1},
                         {QStringLiteral("join_us"),
                          Children::Number(printed, QStringLiteral("join_ns")) / 1e3},
                         {QStringLiteral("resume_us"),
                          Children::Number(printed, QStringLiteral("resume_ns")) / 1e3}});
}

} // namespace

void Play(const QString& serverBinary, const QString& gatewayBinary)
{
    ServerBinary = serverBinary;
    GatewayBinary = gatewayBinary;
    for (int round = 0; round < Count; ++round) {
        std::fprintf(stderr, "velmar_bench: round %d of %d\n", round + 1, Count);
        for (int turn = 0; turn < Anchors; ++turn) {
            // Each round starts one anchor further on, so none always runs first or after a long
            // warm-up. With seven anchors, round 2 begins at anchor 2 and reaches anchor 0 at turn
            // 5.
            const auto anchor = Anchor((round + turn) % Anchors);
            PlayMoves(round, anchor);
            for (const int window : Windows)
                Chat(round, anchor, window);
        }
        MeasureSeat(round);
    }
}

} // namespace Rounds
