// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <algorithm>

#include <unistd.h>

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

using mdlMeasures::Anchor;
using mdlMeasures::Run;

const std::vector<Run>& Of(const Results& r, Anchor anchor)
{
    return r.rounds[size_t(anchor)];
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Summary
{
    double median = 0, low = 0, high = 0;
};

Summary Summarise(const std::vector<double>& values)
{
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {Median(values), *low, *high};
}

// A figure of each round of one server.
std::vector<double> Each(const Results& r, Anchor anchor, double Run::*figure)
{
    std::vector<double> values;
    for (const Run& run : Of(r, anchor))
        values.push_back(run.*figure);
    return values;
}

// The figure over the raw relay's in the same round.
std::vector<double> Paired(const Results& r, Anchor anchor, double Run::*figure)
{
    std::vector<double> ratios;
    const std::vector<Run>& raw = Of(r, Anchor::Raw);
    const std::vector<Run>& runs = Of(r, anchor);
    for (size_t round = 0; round < runs.size() && round < raw.size(); ++round)
        ratios.push_back(runs[round].*figure / (raw[round].*figure));
    return ratios;
}

QString Spread(const Summary& s, int decimals, const QString& unit = {})
{
    return QStringLiteral("%1%4 (%2–%3)")
        .arg(Fixed(s.median, decimals), Fixed(s.low, decimals), Fixed(s.high, decimals), unit);
}

// Rounds in which Velmar's move p50 was below both the Qt relay's and ENet's.
int RoundsAhead(const Results& r)
{
    int ahead = 0;
    const auto& velmar = Of(r, Anchor::Velmar);
    for (size_t round = 0; round < velmar.size(); ++round) {
        ahead += velmar[round].p50Us < Of(r, Anchor::Qt)[round].p50Us &&
                         velmar[round].p50Us < Of(r, Anchor::Enet)[round].p50Us
                     ? 1
                     : 0;
    }
    return ahead;
}

qint64 Faults(const Results& r, Anchor anchor)
{
    qint64 faults = 0;
    for (const Run& run : Of(r, anchor))
        faults += run.lost + run.outOfSequence;
    return faults;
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

QString FairTable(const Results& r)
{
    QString table =
        Row({u"server, two players, the same client"_qs, u"move p50, µs"_qs, u"p50 / raw"_qs,
             u"move p99, µs"_qs, u"p99 / raw"_qs, u"chat, M lines/s"_qs, u"chat / raw"_qs,
             u"server CPU per line, ns"_qs, u"server / busier client, share of a core"_qs,
             u"lines lost or out of sequence"_qs}) +
        Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs,
             u"---:"_qs, u"---:"_qs, u"---:"_qs});
    const std::array<QString, mdlMeasures::Anchors> names{
        u"raw epoll relay (one thread, non-blocking, one send per player)"_qs,
        u"plain Qt relay (QTcpServer, readyRead, write)"_qs,
        u"ENet relay (reliable packets, waits in enet_host_service)"_qs, u"**Velmar_Server**"_qs};
    for (int each = 0; each < mdlMeasures::Anchors; ++each) {
        const auto anchor = Anchor(each);
        std::vector<double> rates = Each(r, anchor, &Run::linesPerSecond);
        for (double& rate : rates)
            rate /= 1e6;
        table +=
            Row({names[size_t(each)], Spread(Summarise(Each(r, anchor, &Run::p50Us)), 1),
                 Spread(Summarise(Paired(r, anchor, &Run::p50Us)), 2),
                 Spread(Summarise(Each(r, anchor, &Run::p99Us)), 1),
                 Spread(Summarise(Paired(r, anchor, &Run::p99Us)), 2), Spread(Summarise(rates), 2),
                 Spread(Summarise(Paired(r, anchor, &Run::linesPerSecond)), 2),
                 Spread(Summarise(Each(r, anchor, &Run::cpuNsPerLine)), 0),
                 Fixed(Median(Each(r, anchor, &Run::serverShare)), 2) + u" / "_qs +
                     Fixed(Median(Each(r, anchor, &Run::clientShare)), 2),
                 QString::number(Faults(r, anchor))});
    }
    return table;
}

QString GoalTable(const Results& r)
{
    const double chat = Median(Paired(r, Anchor::Velmar, &Run::linesPerSecond));
    const double cpu = Median(Each(r, Anchor::Velmar, &Run::cpuNsPerLine));
    const double p50 = Median(Paired(r, Anchor::Velmar, &Run::p50Us));
    const double p99 = Median(Paired(r, Anchor::Velmar, &Run::p99Us));
    const int ahead = RoundsAhead(r);
    const double client = Summarise(Each(r, Anchor::Raw, &Run::clientShare)).high;
    const auto& dirty = r.games.resident.privateDirtyKiB;
    const auto kib = [](double value) { return Fixed(value, 0) + u" KiB"_qs; };
    const auto ms = [](double value) { return Fixed(value) + u" ms"_qs; };
    QString table =
        Row({u"goal"_qs, u"Velmar"_qs, u"against"_qs, u"ratio"_qs, u"goal"_qs, u"met"_qs}) +
        Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---"_qs, u"---"_qs});
    table +=
        GoalRow(u"chat relay, lines/s, paired median over the raw relay"_qs,
                Fixed(Median(Each(r, Anchor::Velmar, &Run::linesPerSecond)) / 1e6, 2) + u" M"_qs,
                Fixed(Median(Each(r, Anchor::Raw, &Run::linesPerSecond)) / 1e6, 2) + u" M"_qs, chat,
                u"≥ 0.9"_qs, chat >= 0.9);
    table += Row({u"server CPU per chat line"_qs, Fixed(cpu, 0) + u" ns"_qs, u"–"_qs, u"–"_qs,
                  u"≤ 120 ns"_qs, cpu <= 120 ? u"yes"_qs : u"**no**"_qs});
    table += GoalRow(u"move round trip p50, paired median over the raw relay"_qs,
                     Us(Median(Each(r, Anchor::Velmar, &Run::p50Us))),
                     Us(Median(Each(r, Anchor::Raw, &Run::p50Us))), p50, u"≤ 1.05"_qs, p50 <= 1.05);
    table += GoalRow(u"move round trip p99, paired median over the raw relay"_qs,
                     Us(Median(Each(r, Anchor::Velmar, &Run::p99Us))),
                     Us(Median(Each(r, Anchor::Raw, &Run::p99Us))), p99, u"≤ 1.15"_qs, p99 <= 1.15);
    table += Row({u"rounds with the move p50 below the Qt relay's and ENet's"_qs,
                  QString::number(ahead), QString::number(mdlMeasures::FairRounds), u"–"_qs,
                  u"every round"_qs, ahead == mdlMeasures::FairRounds ? u"yes"_qs : u"**no**"_qs});
    table += Row({u"the client never limits: busier client's share of a core, at the raw relay"_qs,
                  Fixed(client, 2), u"–"_qs, u"–"_qs, u"< 0.9"_qs,
                  client < 0.9 ? u"yes"_qs : u"**no**"_qs});
    table += Row({u"chat lines lost or out of sequence, every server"_qs,
                  QString::number(Faults(r, Anchor::Velmar)), u"–"_qs, u"–"_qs, u"0"_qs,
                  Faults(r, Anchor::Velmar) == 0 ? u"yes"_qs : u"**no**"_qs});
    table += GoalRow(u"start-up to port 4000 accepting, vs a window with one label shown"_qs,
                     ms(r.startUp.serverMs), ms(r.startUp.labelMs),
                     r.startUp.serverMs / r.startUp.labelMs, u"≤ 1.2"_qs,
                     r.startUp.serverMs <= 1.2 * r.startUp.labelMs);
    table += GoalRow(u"the same, vs an empty window shown (no text, no fonts)"_qs,
                     ms(r.startUp.serverMs), ms(r.startUp.emptyMs),
                     r.startUp.serverMs / r.startUp.emptyMs, u"–"_qs, true);
    table += GoalRow(u"private dirty memory after %1 games, vs the empty window"_qs.arg(
                         mdlMeasures::GamesPlayed),
                     kib(dirty), kib(r.empty.privateDirtyKiB), dirty / r.empty.privateDirtyKiB,
                     u"≤ 1"_qs, dirty <= r.empty.privateDirtyKiB);
    table += Row({u"RSS growth, game 1 000 to %1"_qs.arg(mdlMeasures::GamesPlayed),
                  kib(r.games.growthKiB), u"–"_qs, u"–"_qs, u"< 1 024 KiB"_qs,
                  r.games.growthKiB < 1024 ? u"yes"_qs : u"**no**"_qs});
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
    add(u"Velmar move through Velmar_Server, by players built on player/ (Qt event loop)"_qs,
        r.games.moves);
    add(u"the same move by a browser-side player (WebSocket), through Velmar_Web and the server"_qs,
        r.webMoves);
    add(u"context: raw TCP ping-pong between two processes, no server, 10 bytes out, 14 back"_qs,
        r.tcp);
    add(u"context: ENet ping-pong between two processes, no server, 10 bytes out, 14 back"_qs,
        r.enet);
    return table;
}

QString MemoryTable(const Results& r)
{
    QString table = Row({u"program"_qs, u"private dirty"_qs, u"peak (VmHWM)"_qs,
                         u"anonymous (RssAnon)"_qs, u"mapped files (RssFile)"_qs}) +
                    Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs});
    const auto add = [&table](const QString& name, const mdlMeasures::Resident& resident) {
        table += Row({name, MiB(resident.privateDirtyKiB), MiB(resident.peakKiB),
                      MiB(resident.anonymousKiB), MiB(resident.fileKiB)});
    };
    add(u"Velmar_Server after %1 games"_qs.arg(mdlMeasures::GamesPlayed), r.games.resident);
    add(u"empty Qt window"_qs, r.empty);
    return table;
}

QString Machine()
{
    return QStringLiteral("%1 cores (nproc), %2; %3 %4; Qt %5; measured %6")
        .arg(sysconf(_SC_NPROCESSORS_ONLN)) // all of them, not the one the driver keeps
        .arg(CpuModel(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QString::fromLatin1(qVersion()), QDateTime::currentDateTime().toString(Qt::ISODate));
}

QString Document(const Results& results)
{
    return u"# Performance\n\n"
           u"Written by `scripts/bench`, which builds Release and runs every benchmark in `bench/` "
           u"on loopback. Run it again to bring these figures up to date.\n\n"_qs +
           u"Machine: "_qs + Machine() +
           u"\n\n## Velmar_Server and its peers, on the same topology\n\n"_qs + FairTable(results) +
           u"\n## Goals\n\n"_qs + GoalTable(results) +
           u"\n## Other round trips, for context\n\n"_qs + RoundTripTable(results) +
           u"\n## Memory\n\n"_qs + MemoryTable(results) +
           u"\n## How each figure is taken\n\n"
           u"- **The same topology**: each server takes two players on port 4000. The players are "
           u"two processes of `bench_raw_client`: blocking sockets, no event loop, frames cut "
           u"where they were read, so that the client costs little next to any server. The "
           u"relays speak Velmar's frames and keep its rules' shape: a board sent by one player "
           u"goes to both as the board that names the other, and a chat line goes to both as it "
           u"came. The raw relay is the floor: epoll on one thread, a read's frames handled in "
           u"place, one send per player. The Qt relay is QTcpServer, a readyRead slot and "
           u"QTcpSocket::write. The ENet relay holds whole frames in reliable packets and waits "
           u"for events in `enet_host_service`.\n"
           u"- **Rounds**: each of %1 rounds runs every server in turn, the order turned by one "
           u"each round, each run on a fresh server. A figure is the median over the rounds, with "
           u"the lowest and highest; a ratio is taken to the raw relay of the same round, then "
           u"its median.\n"
           u"- **Move round trip**: %2 games, each won in five moves. A move is timed from the "
           u"mover's send of the board to its receipt of the board that names the other player; "
           u"the winning move, which Velmar answers with three messages, is played but not "
           u"timed.\n"
           u"- **Chat**: one player sends 40-character lines for %3 s, with 16 384 on their way at "
           u"once; both count every line that comes and check that each came once and in order. "
           u"The rate is the slower player's. The server's processor time, from "
           u"`/proc/PID/stat`, over the lines gives its CPU per line; the players report the share "
           u"of a core each used, which shows whether the client could have limited the run.\n"
           u"- **Memory**: the server's private dirty memory (`smaps_rollup`) and VmHWM after "
           u"%4 games played by two players built on `player/`, against `bench_empty_window` "
           u"(a QWidget shown on the offscreen platform), read half a second after it is shown. "
           u"The growth is the server's VmRSS after the last game less its VmRSS after game "
           u"1 000.\n"
           u"- **Start-up**: from starting the process to the first connection that port 4000 "
           u"accepts, against `bench_empty_window label` (a window of one label with the "
           u"server's text, so that it pays for the fonts too) and `bench_empty_window` (no "
           u"text) from starting each to its line saying the window is shown; taken in turns, "
           u"the median of %5 each.\n"_qs.arg(mdlMeasures::FairRounds)
               .arg(mdlMeasures::FairGames)
               .arg(mdlMeasures::ChatSeconds)
               .arg(mdlMeasures::GamesPlayed)
               .arg(mdlMeasures::StartUpRuns);
}

} // namespace mdlReport
