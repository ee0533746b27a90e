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
constexpr double RelaySeconds = 5;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "velmar_bench: %s\n", what);
    std::exit(EXIT_FAILURE);
}

Figures Run(const QString& name, const QStringList& arguments = {})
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
Child StartOffscreen(const QString& program)
{
    qunsetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    return mdlChildren::Start(program, {QStringLiteral("-platform"), QStringLiteral("offscreen")});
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

Child StartServer(const QString& serverBinary, double* startUpMs = nullptr)
{
    const qint64 startedAt = mdlFigures::NowNs();
    Child server = StartOffscreen(serverBinary);
    const double ms = AwaitServer(server, startedAt);
    if (startUpMs)
        *startUpMs = ms;
    return server;
}

double EmptyWindowStartUp(Child* kept = nullptr)
{
    const qint64 startedAt = mdlFigures::NowNs();
    Child empty = StartOffscreen(mdlChildren::Sibling(QStringLiteral("bench_empty_window")));
    if (mdlChildren::AwaitLine(empty, QStringLiteral("shown"), ReadyMs).isNull())
        Fail("the empty window did not show");
    const double ms = double(mdlFigures::NowNs() - startedAt) / 1e6;
    if (kept)
        *kept = std::move(empty);
    else
        mdlChildren::Stop(empty);
    return ms;
}

Relay Chat(quint16 port)
{
    const QString at = QString::number(port);
    const QString chatter = mdlChildren::Sibling(QStringLiteral("bench_chatter"));
    Child receiver = mdlChildren::Start(chatter, {at, QStringLiteral("receive")});
    if (mdlChildren::AwaitLine(receiver, QStringLiteral("joined"), ReadyMs).isNull())
        Fail("the receiving chatter did not join");
    Child sender =
        mdlChildren::Start(chatter, {at, QStringLiteral("send"), QString::number(RelaySeconds)});
    const Figures sent = mdlChildren::Finish(sender, RunMs);
    const Figures received = mdlChildren::Finish(receiver, RunMs);
    const auto sum = [&](const char* name) {
        return qint64(mdlChildren::Number(sent, QStringLiteral("sender_") + name) +
                      mdlChildren::Number(received, QStringLiteral("receiver_") + name));
    };
    return {std::min(mdlChildren::Number(sent, QStringLiteral("sender_lines_per_s")),
                     mdlChildren::Number(received, QStringLiteral("receiver_lines_per_s"))),
            sum("lost"), sum("duplicated"), sum("out_of_order")};
}

Resident ResidentOf(const Child& child)
{
    const auto pid = pid_t(child.process->processId());
    return {double(mdlFigures::StatusKiB(pid, "VmHWM")),
            double(mdlFigures::StatusKiB(pid, "RssAnon")),
            double(mdlFigures::StatusKiB(pid, "RssFile"))};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    return SpreadOf(Run(QStringLiteral("bench_tcp_pingpong")), QStringLiteral("tcp"));
}

mdlFigures::Spread EnetPingPong()
{
    return SpreadOf(Run(QStringLiteral("bench_enet_pingpong")), QStringLiteral("enet"));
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

Relay RelayThroughServer(const QString& serverBinary)
{
    Child server = StartServer(serverBinary);
    const Relay relay = Chat(Velmar::Port);
    mdlChildren::Stop(server);
    return relay;
}

Relay RelayThroughRawRelay()
{
    Child relay = mdlChildren::Start(mdlChildren::Sibling(QStringLiteral("bench_raw_relay")), {});
    const QString announced = mdlChildren::AwaitLine(relay, QStringLiteral("port "), ReadyMs);
    if (announced.isNull())
        Fail("the raw relay did not start");
    const Relay result = Chat(quint16(announced.section(u' ', 1).toUInt()));
    mdlChildren::Finish(relay, RunMs);
    return result;
}

Resident EmptyWindowResident()
{
    Child empty;
    EmptyWindowStartUp(&empty);
    QThread::msleep(SettleMs);
    const Resident resident = ResidentOf(empty);
    mdlChildren::Stop(empty);
    return resident;
}

StartUp StartUpTimes(const QString& serverBinary)
{
    std::vector<double> server, empty;
    // Taken in turns, so that neither profits alone from what the other left in the caches.
    for (int run = 0; run < StartUpRuns; ++run) {
        double ms = 0;
        Child running = StartServer(serverBinary, &ms);
        server.push_back(ms);
        mdlChildren::Stop(running);
        empty.push_back(EmptyWindowStartUp());
    }
    return {Median(server), Median(empty)};
}

} // namespace mdlMeasures
