// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <QThread>

namespace mdlReport {

namespace {

QString Fixed(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

QString Us(double value)
{
    return Fixed(value) + QStringLiteral(" µs");
}

QString MiB(double kib)
{
    return Fixed(kib / 1024.0) + QStringLiteral(" MiB");
}

QString Row(const QStringList& cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
}

// ratio: what is measured over what it is held against; met: whether the goal holds.
QString GoalRow(const QString& measure, const QString& velmar, const QString& against, double ratio,
                const QString& goal, bool met)
{
    return Row({measure, velmar, against, Fixed(ratio, 2), goal, met ? u"yes"_qs : u"**no**"_qs});
}

QString Losses(const mdlMeasures::Relay& relay)
{
    return QStringLiteral("%1 / %2 / %3")
        .arg(relay.lost)
        .arg(relay.duplicated)
        .arg(relay.outOfOrder);
}

QString CpuModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QStringLiteral("unknown");
}

} // namespace

QString GoalTable(const Results& r)
{
    const auto& moves = r.games.moves;
    const bool nothingLost =
        r.serverRelay.lost + r.serverRelay.duplicated + r.serverRelay.outOfOrder == 0;
    QString table =
        Row({u"measure"_qs, u"Velmar"_qs, u"against"_qs, u"ratio"_qs, u"goal"_qs, u"met"_qs}) +
        Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---"_qs, u"---"_qs});
    table += GoalRow(u"move round trip p50, vs raw TCP"_qs, Us(moves.p50Us), Us(r.tcp.p50Us),
                     moves.p50Us / r.tcp.p50Us, u"≤ 1.3"_qs, moves.p50Us <= 1.3 * r.tcp.p50Us);
    table += GoalRow(u"move round trip p50, vs ENet"_qs, Us(moves.p50Us), Us(r.enet.p50Us),
                     moves.p50Us / r.enet.p50Us, u"< 1"_qs, moves.p50Us < r.enet.p50Us);
    table += GoalRow(u"move round trip p99, vs raw TCP"_qs, Us(moves.p99Us), Us(r.tcp.p99Us),
                     moves.p99Us / r.tcp.p99Us, u"≤ 1.5"_qs, moves.p99Us <= 1.5 * r.tcp.p99Us);
    table += GoalRow(u"chat relay, lines/s, vs raw relay"_qs,
                     Fixed(r.serverRelay.linesPerSecond, 0), Fixed(r.rawRelay.linesPerSecond, 0),
                     r.serverRelay.linesPerSecond / r.rawRelay.linesPerSecond, u"≥ 0.7"_qs,
                     r.serverRelay.linesPerSecond >= 0.7 * r.rawRelay.linesPerSecond);
    table +=
        Row({u"chat lines lost / duplicated / out of order"_qs, Losses(r.serverRelay),
             Losses(r.rawRelay), u"–"_qs, u"0 / 0 / 0"_qs, nothingLost ? u"yes"_qs : u"**no**"_qs});
    table +=
        GoalRow(u"peak RSS after %1 games, vs empty Qt window"_qs.arg(mdlMeasures::GamesPlayed),
                MiB(r.games.resident.peakKiB), MiB(r.empty.peakKiB),
                r.games.resident.peakKiB / r.empty.peakKiB, u"≤ 1.2"_qs,
                r.games.resident.peakKiB <= 1.2 * r.empty.peakKiB);
    table += Row({u"RSS growth, game 1 000 to %1"_qs.arg(mdlMeasures::GamesPlayed),
                  Fixed(r.games.growthKiB, 0) + u" KiB"_qs, u"–"_qs, u"–"_qs, u"< 1 024 KiB"_qs,
                  r.games.growthKiB < 1024 ? u"yes"_qs : u"**no**"_qs});
    table +=
        GoalRow(u"start-up to port 4000 accepting, vs empty window shown (median of %1)"_qs.arg(
                    mdlMeasures::StartUpRuns),
                Fixed(r.startUp.serverMs) + u" ms"_qs, Fixed(r.startUp.emptyMs) + u" ms"_qs,
                r.startUp.serverMs / r.startUp.emptyMs, u"≤ 1.5"_qs,
                r.startUp.serverMs <= 1.5 * r.startUp.emptyMs);
    return table;
}

QString RoundTripTable(const Results& r)
{
    QString table = Row({u"round trip"_qs, u"samples"_qs, u"p50"_qs, u"p99"_qs, u"max"_qs}) +
                    Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs});
    const auto add = [&table](const QString& name, const mdlFigures::Spread& spread) {
        table += Row({name, QString::number(spread.count), Us(spread.p50Us), Us(spread.p99Us),
                      Us(spread.maxUs)});
    };
    add(u"Velmar move, board out to board back, through Velmar_Server"_qs, r.games.moves);
    add(u"the same move by a browser-side player (WebSocket), through Velmar_Web and the server"_qs,
        r.webMoves);
    add(u"raw TCP ping-pong, blocking sockets, 10 bytes out, 14 back"_qs, r.tcp);
    add(u"ENet reliable packets, 10 bytes out, 14 back"_qs, r.enet);
    return table;
}

QString MemoryTable(const Results& r)
{
    QString table = Row({u"program"_qs, u"peak (VmHWM)"_qs, u"anonymous (RssAnon)"_qs,
                         u"mapped files (RssFile)"_qs}) +
                    Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs});
    const auto add = [&table](const QString& name, const mdlMeasures::Resident& resident) {
        table +=
            Row({name, MiB(resident.peakKiB), MiB(resident.anonymousKiB), MiB(resident.fileKiB)});
    };
    add(u"Velmar_Server after %1 games"_qs.arg(mdlMeasures::GamesPlayed), r.games.resident);
    add(u"empty Qt window"_qs, r.empty);
    return table;
}

QString Machine()
{
    return QStringLiteral("%1 cores (nproc), %2; %3 %4; Qt %5; measured %6")
        .arg(QThread::idealThreadCount())
        .arg(CpuModel(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QString::fromLatin1(qVersion()), QDateTime::currentDateTime().toString(Qt::ISODate));
}

QString Document(const Results& results)
{
    return u"# Performance\n\n"
           u"Written by `scripts/bench`, which builds Release and runs every benchmark in `bench/` "
           u"one after another on loopback. Run it again to bring these figures up to date.\n\n"_qs +
           u"Machine: "_qs + Machine() + u"\n\n## Goals\n\n"_qs + GoalTable(results) +
           u"\n## Round trips\n\n"_qs + RoundTripTable(results) + u"\n## Memory\n\n"_qs +
           MemoryTable(results) +
           u"\n## How each figure is taken\n\n"
           u"- **Move round trip**: `Velmar_Server -platform offscreen` on port 4000 and two "
           u"protocol-level players (`bench_player`, each its own process, built on the session "
           u"layer) play whole games, each won in five moves. A move is timed from the mover's "
           u"send of the board to its receipt of the board that names the other player.\n"
           u"- **Raw TCP**: `bench_tcp_pingpong`, blocking sockets with TCP_NODELAY, one thread a "
           u"side: the fastest a round trip can go through this machine's loopback.\n"
           u"- **ENet**: `bench_enet_pingpong`, ENet reliable packets between two processes, each "
           u"waiting in `enet_host_service` with a 5 ms time-out for its next event.\n"
           u"- **Chat relay**: one client (`bench_chatter send`) sends 40-character lines for 5 s, "
           u"keeping 1 000 on their way at once; it and a second client count every line that "
           u"comes back and check that each came once and in order. The rate is the slower "
           u"client's. The baseline `bench_raw_relay` speaks the same frames with one thread a "
           u"connection and forwards whatever whole frames each read brings.\n"
           u"- **Memory**: the server's VmHWM after the games above, against `bench_empty_window` "
           u"(a QWidget shown on the offscreen platform), read half a second after it is shown. "
           u"The growth is the server's VmRSS after the last game less its VmRSS after game "
           u"1 000.\n"
           u"- **Start-up**: from starting the process to the first connection that port 4000 "
           u"accepts, against `bench_empty_window` from starting it to its line saying the window "
           u"is shown; taken in turns, the median of each.\n"_qs;
}

} // namespace mdlReport
