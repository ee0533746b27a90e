// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <algorithm>

#include <unistd.h>

namespace Report {

namespace {

using Rounds::Anchor;
using Rounds::Each;
using Rounds::Paired;
using Rounds::Run;

// The order of the rows in the server table. The raw relay is also the base there, so its own
// ratios come out as 1.00.
constexpr std::array<Anchor, 4> Servers{Anchor::RawRelay, Anchor::QtRelay, Anchor::EnetRelay,
                                        Anchor::Velmar};
// The order of the rows in both bridge tables, where QtBridge is the base.
constexpr std::array<Anchor, 3> Bridges{Anchor::Gateway, Anchor::QtBridge, Anchor::Websockify};

// What each anchor is, after its title.
const std::array<QString, Rounds::Anchors> Descriptions{
    u"one thread, non-blocking, one send per player"_qs,
    u"QTcpServer, readyRead, write"_qs,
    u"reliable packets, waits in enet_host_service"_qs,
    {},
    u"the page's JSON, a player/ for each browser"_qs,
    u"QWebSocketServer, binary messages passed through"_qs,
    u"Debian's, in Python"_qs};

// Velmar's own in bold.
QString Name(Anchor anchor)
{
    const bool ours = anchor == Anchor::Velmar || anchor == Anchor::Gateway;
    const QString title =
        ours ? u"**"_qs + Rounds::Title(anchor) + u"**"_qs : Rounds::Title(anchor);
    // Looked up by the anchor's number, so Descriptions must keep the order of the Anchor enum. An
    // empty entry leaves the title without brackets.
    const QString& what = Descriptions[size_t(anchor)];
    return what.isEmpty() ? title : title + u" ("_qs + what + u")"_qs;
}

// The 'f' format writes plain digits, never an exponent, however large the value.
QString Fixed(double value, int decimals = 1)
{
    return QString::number(value, 'f', decimals);
}

// One line of a Markdown table, with its line end. Cells are not escaped, so a | inside one would
// split it.
QString Row(const QStringList& cells)
{
    return u"| "_qs + cells.join(u" | "_qs) + u" |\n"_qs;
}

// The first column is text, the others are numbers.
QString Header(const QStringList& names)
{
    QStringList rule(names.size(), u"---:"_qs);
    // front() needs at least one name. The alignment rule has as many cells as there are names, as
    // Markdown asks of a table.
    rule.front() = u"---"_qs;
    return Row(names) + Row(rule);
}

// The median, with the lowest and highest.
QString Spread(const std::vector<double>& values, int decimals, double scale = 1)
{
    // With no values, low and high would point at the end and could not be read.
    if (values.empty())
        return u"–"_qs;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // Values 0.9, 1.1 and 1.0 with two decimals give "1.00 (0.90–1.10)". The scale is applied to
    // all three numbers after they are found.
    return QStringLiteral("%1 (%2–%3)")
        .arg(Fixed(Figures::Median(values) * scale, decimals), Fixed(*low * scale, decimals),
             Fixed(*high * scale, decimals));
}

// A figure of an anchor over the rounds, and its ratio to the base's, paired round by round.
QStringList WithRatio(const Results& r, Anchor anchor, Anchor base, double Run::*figure,
                      int decimals, double scale = 1)
{
    // Two cells for each figure, which FigureTable's headings must match. The ratio takes no
    // scale, since the unit cancels out, and has two decimals whatever the figure has.
    return {Spread(Each(r.rounds, anchor, figure), decimals, scale),
            Spread(Paired(r.rounds, anchor, base, figure), 2)};
}

double MedianOf(const Results& r, Anchor anchor, double Run::*figure)
{
    return Figures::Median(Each(r.rounds, anchor, figure));
}

double PairedMedian(const Results& r, Anchor anchor, Anchor base, double Run::*figure)
{
    // The median of the ratios, not the ratio of the medians. An anchor with 10, 20, 30 over a
    // base with 10, 10, 30 has the ratios 1, 2, 1 and so the median 1, while the medians alone
    // would give 20 / 10 = 2.
    return Figures::Median(Paired(r.rounds, anchor, base, figure));
}

// Rounds in which the anchor's figure was at most bound times the base's.
int RoundsWithin(const Results& r, Anchor anchor, Anchor base, double Run::*figure, double bound)
{
    const std::vector<double> ratios = Paired(r.rounds, anchor, base, figure);
    // A ratio equal to the bound counts as within it.
    return int(std::count_if(ratios.begin(), ratios.end(),
                             [bound](double ratio) { return ratio <= bound; }));
}

// Rounds in which Velmar's move p50 was below both the Qt relay's and ENet's.
int RoundsAhead(const Results& r)
{
    const std::vector<double> velmar = Each(r.rounds, Anchor::Velmar, &Run::p50Us);
    const std::vector<double> qt = Each(r.rounds, Anchor::QtRelay, &Run::p50Us);
    const std::vector<double> enet = Each(r.rounds, Anchor::EnetRelay, &Run::p50Us);
    int ahead = 0;
    // The same index must mean the same round in all three lists, and the other two must be at
    // least as long as the first. A tie with either is not ahead.
    for (size_t round = 0; round < velmar.size(); ++round)
        ahead += velmar[round] < qt[round] && velmar[round] < enet[round] ? 1 : 0;
    return ahead;
}

// Lost lines and lines out of sequence are added up over all the anchor's runs, so one bad round
// shows in the total.
qint64 Faults(const Results& r, Anchor anchor)
{
    qint64 faults = 0;
    for (const Run& run : r.rounds.runs[size_t(anchor)])
        faults += run.lost + run.outOfSequence;
    return faults;
}

qint64 AllFaults(const Results& r)
{
    qint64 faults = 0;
    // The cast needs the anchors to be numbered from 0 without gaps. Bridges are counted along
    // with servers.
    for (int anchor = 0; anchor < Rounds::Anchors; ++anchor)
        faults += Faults(r, Anchor(anchor));
    return faults;
}

// The highest share in any single run, not a median: one run in which the client was the
// bottleneck is enough to break the goal.
double BusiestClient(const Results& r)
{
    double busiest = 0;
    for (const auto& runs : r.rounds.runs) {
        for (const Run& run : runs)
            busiest = std::max(busiest, run.clientShare);
    }
    return busiest;
}

// A server's share of a core, or a bridge's, and the busier player's.
QString Shares(const Results& r, Anchor anchor)
{
    // A pointer to member picks the figure, so one expression serves both kinds of anchor.
    const auto own = Rounds::IsBridge(anchor) ? &Run::bridgeShare : &Run::serverShare;
    return Fixed(MedianOf(r, anchor, own), 2) + u" / "_qs +
           Fixed(MedianOf(r, anchor, &Run::clientShare), 2);
}

QString Met(bool met)
{
    return met ? u"met"_qs : u"**not met**"_qs;
}

// The total is Rounds::Count, not the number of ratios found, so within has to come from a full
// set of rounds to be comparable.
QString InRounds(int within)
{
    return QStringLiteral("%1 of %2 rounds").arg(within).arg(Rounds::Count);
}

QString Us(double value)
{
    return Fixed(value) + u" µs"_qs;
}

QString KiB(double value)
{
    return Fixed(value, 0) + u" KiB"_qs;
}

QString Ms(double value)
{
    return Fixed(value) + u" ms"_qs;
}

QString CpuModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    // The file repeats the model for each core, so the first match is enough. From "model name :
    // X" the part after the colon is kept and trimmed to "X". Where the kernel gives no such line,
    // the answer is "unknown".
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QStringLiteral("unknown");
}

// How a figure is shown in the goals.
using Show = QString (*)(double);

// Takes the plain count: 2500000 becomes "2.50 M".
QString Millions(double value)
{
    return Fixed(value / 1e6, 2) + u" M"_qs;
}

// Takes the plain count: 123456 becomes "123 k".
QString Thousands(double value)
{
    return Fixed(value / 1e3, 0) + u" k"_qs;
}

QString Ns(double value)
{
    return Fixed(value, 0) + u" ns"_qs;
}

// Takes nanoseconds, unlike Us, which takes microseconds: 2500 becomes "2.50 µs".
QString UsOfNs(double value)
{
    return Fixed(value / 1e3, 2) + u" µs"_qs;
}

// Takes KiB, the unit of the memory figures: 1536 becomes "1.5 MiB".
QString MiB(double kib)
{
    return Fixed(kib / 1024.0) + u" MiB"_qs;
}

// AtLeast suits rates, where more is better; AtMost suits times, CPU and memory.
enum class Bound { AtLeast, AtMost };

// The anchor's figure over the base's, paired round by round, held to the bound by its median.
QString PairedGoal(const Results& r, const QString& what, Anchor anchor, Anchor base,
                   double Run::*figure, Show show, Bound bound, double limit)
{
    // This ratio is taken round by round, so it need not equal the quotient of the two medians
    // shown beside it.
    const double ratio = PairedMedian(r, anchor, base, figure);
    // The unrounded ratio decides: 0.896 is shown as 0.90 and still misses a limit of 0.9.
    const bool met = bound == Bound::AtLeast ? ratio >= limit : ratio <= limit;
    return Row(
        {what, show(MedianOf(r, anchor, figure)), show(MedianOf(r, base, figure)), Fixed(ratio, 2),
         (bound == Bound::AtLeast ? u"≥ "_qs : u"≤ "_qs) + QString::number(limit), Met(met)});
}

// The same held to the bound in every round.
QString EveryRoundGoal(const Results& r, const QString& what, Anchor anchor, Anchor base,
                       double Run::*figure, Show show, double limit)
{
    // A single round above the limit fails the goal, however good the median is. That is why the
    // ratio cell shows the lowest and highest too.
    const int within = RoundsWithin(r, anchor, base, figure, limit);
    return Row({what, show(MedianOf(r, anchor, figure)), show(MedianOf(r, base, figure)),
                Spread(Paired(r.rounds, anchor, base, figure), 2),
                u"≤ "_qs + QString::number(limit) + u" in every round: "_qs + InRounds(within),
                Met(within == Rounds::Count)});
}

// Each row has the six cells of GoalTable's heading; a goal with no base or ratio fills those
// places with dashes. The first four rows are judged by the median of their paired ratios, the
// others by a count or a maximum.
QString ServerGoals(const Results& r)
{
    const auto raw = Anchor::RawRelay;
    const auto velmar = Anchor::Velmar;
    // Needs a strictly lower p50 than both rivals in every round, not just in the median.
    const int ahead = RoundsAhead(r);
    const double client = BusiestClient(r);
    // Taken over every anchor, so a line lost behind a bridge also fails this goal in the server
    // part.
    const qint64 faults = AllFaults(r);
    return PairedGoal(r, u"chat relay, lines/s, paired over the raw relay"_qs, velmar, raw,
                      &Run::linesPerSecond, Millions, Bound::AtLeast, 0.9) +
           PairedGoal(r, u"server CPU per chat line, paired over the raw relay"_qs, velmar, raw,
                      &Run::serverCpuNsPerLine, Ns, Bound::AtMost, 1.2) +
           PairedGoal(r, u"move round trip p50, paired over the raw relay"_qs, velmar, raw,
                      &Run::p50Us, Us, Bound::AtMost, 1.05) +
           PairedGoal(r, u"move round trip p99, paired over the raw relay"_qs, velmar, raw,
                      &Run::p99Us, Us, Bound::AtMost, 1.15) +
           Row({u"move p50 below the Qt relay's and ENet's"_qs, InRounds(ahead), u"–"_qs, u"–"_qs,
                u"every round"_qs, Met(ahead == Rounds::Count)}) +
           Row({u"the client never limits: the busier player's share of a core, any run"_qs,
                Fixed(client, 2), u"–"_qs, u"–"_qs, u"< 0.9"_qs, Met(client < 0.9)}) +
           Row({u"chat lines lost or out of sequence, every server and bridge"_qs,
                QString::number(faults), u"–"_qs, u"–"_qs, u"0"_qs, Met(faults == 0)});
}

// Both sides run in front of the same server, so the rows compare the bridges alone. The row on
// server CPU shows what each bridge's way of feeding the server costs it.
QString BridgeGoals(const Results& r)
{
    const auto web = Anchor::Gateway;
    const auto qt = Anchor::QtBridge;
    return PairedGoal(r, u"chat through Velmar_Web, lines/s, paired over the plain Qt bridge"_qs,
                      web, qt, &Run::linesPerSecond, Thousands, Bound::AtLeast, 0.9) +
           PairedGoal(r, u"the gateway's CPU per chat line, paired over the plain Qt bridge's"_qs,
                      web, qt, &Run::bridgeCpuNsPerLine, UsOfNs, Bound::AtMost, 1.2) +
           PairedGoal(r,
                      u"the server's CPU per chat line fed by the gateway, over fed by the plain "
                      u"Qt bridge"_qs,
                      web, qt, &Run::serverCpuNsPerLine, UsOfNs, Bound::AtMost, 1.2) +
           EveryRoundGoal(r, u"a browser's move p50, over the plain Qt bridge's"_qs, web, qt,
                          &Run::p50Us, Us, 1.0) +
           EveryRoundGoal(r, u"the gateway's CPU per move, over the plain Qt bridge's"_qs, web, qt,
                          &Run::bridgeCpuUsPerMove, Us, 1.0) +
           PairedGoal(r, u"the gateway's peak memory (VmHWM), paired over the plain Qt bridge's"_qs,
                      web, qt, &Run::bridgePeakKiB, MiB, Bound::AtMost, 1);
}

// These figures don't come from the rounds, so the ratios are plain quotients with nothing to
// pair.
QString StartUpAndMemoryGoals(const Results& r)
{
    const Measures::StartUp& s = r.startUp;
    const double dirty = r.games.resident.privateDirtyKiB;
    const double empty = r.empty.privateDirtyKiB;
    // Met compares the times themselves, not the rounded ratio. With a label at 100 ms the server
    // may take up to 120 ms. The row after it has no limit and is there for comparison only, hence
    // its dashes.
    return Row({u"start-up to port 4000 accepting, over a window with one label shown"_qs,
                Ms(s.serverMs), Ms(s.labelMs), Fixed(s.serverMs / s.labelMs, 2), u"≤ 1.2"_qs,
                Met(s.serverMs <= 1.2 * s.labelMs)}) +
           Row({u"the same, over an empty window shown (no text, no fonts)"_qs, Ms(s.serverMs),
                Ms(s.emptyMs), Fixed(s.serverMs / s.emptyMs, 2), u"–"_qs, u"–"_qs}) +
           Row({u"private dirty memory after %1 games, over the empty window's"_qs.arg(
                    Measures::GamesPlayed),
                KiB(dirty), KiB(empty), Fixed(dirty / empty, 2), u"≤ 1"_qs, Met(dirty <= empty)}) +
           Row({u"RSS growth, game 1 000 to %1"_qs.arg(Measures::GamesPlayed),
                KiB(r.games.growthKiB), u"–"_qs, u"–"_qs, u"< 1 024 KiB"_qs,
                Met(r.games.growthKiB < 1024)});
}

// A figure as its spread over the rounds, then its ratio to the base's.
struct Column
{
    QString title;
    // A pointer to member lets FigureTable read any double of a Run without code of its own for
    // it.
    double Run::*figure;
    // Applies to the figure only; the ratio beside it is always given two decimals.
    int decimals;
    // Multiplies the figure before it is shown, to change its unit: 1e-6 turns lines per second
    // into millions.
    double scale = 1;
};

// chat: with the share of a core each side used, and the lines lost.
QString FigureTable(const Results& r, const QString& heading, const std::vector<Anchor>& anchors,
                    Anchor base, const QString& baseName, const std::vector<Column>& columns,
                    bool chat)
{
    // The base decides the wording of the share column, so a table should hold only anchors of the
    // base's kind.
    const bool bridges = Rounds::IsBridge(base);
    // Titles and cells are built in separate loops and must stay in step: one name, two for each
    // column and two more for chat. The server table, with four columns and chat, has 1 + 8 + 2 =
    // 11.
    QStringList titles{heading};
    for (const Column& column : columns)
        titles << column.title << u"/ "_qs + baseName;
    if (chat)
        titles << (bridges ? u"bridge"_qs : u"server"_qs) + u" / busier player, share of a core"_qs
               << u"lines lost or out of sequence"_qs;
    QString table = Header(titles);
    for (const Anchor anchor : anchors) {
        QStringList cells{Name(anchor)};
        // Adds the two cells of WithRatio, the figure and its ratio, in the order of the titles.
        for (const Column& column : columns)
            cells += WithRatio(r, anchor, base, column.figure, column.decimals, column.scale);
        if (chat)
            cells << Shares(r, anchor) << QString::number(Faults(r, anchor));
        table += Row(cells);
    }
    return table;
}

// Keeps the order of the pictures and takes only those of the wanted part. Each ends with a blank
// line, so the next heading can follow directly; with none, the result is empty.
QString Pictures(const std::vector<Plots::Picture>& pictures, bool bridges)
{
    QString shown;
    for (const Plots::Picture& picture : pictures) {
        if (picture.bridges == bridges)
            shown += u"!["_qs + picture.alt + u"]("_qs + picture.file + u")\n\n"_qs;
    }
    return shown;
}

// How each figure is taken, from bench/method.md, each {name} in it made the count this run
// used.
QString Method()
{
    // The source directory is fixed when the program is built, so the text is found only while
    // that directory stays in place. If it can't be opened, the document is still written, without
    // this last part.
    QFile method(QStringLiteral(VELMAR_BENCH_SOURCE_DIR "/method.md"));
    if (!method.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The names in braces must match those in the text letter for letter, spaces included; one
    // that has no replace here would stay in the document as it stands.
    return QString::fromUtf8(method.readAll())
        .replace(u"{rounds}"_qs, QString::number(Rounds::Count))
        .replace(u"{games}"_qs, QString::number(Rounds::Games))
        .replace(u"{chat seconds}"_qs, QString::number(Rounds::ChatSeconds))
        .replace(u"{long run}"_qs, QString::number(Measures::GamesPlayed))
        .replace(u"{start-ups}"_qs, QString::number(Measures::StartUpRuns));
}

} // namespace

QString Machine()
{
    // The first arg fills %1 alone. The call with several strings then fills %2 to %6 in one pass,
    // so a % in the CPU or kernel name is not taken for a place to fill.
    return QStringLiteral("%1 cores (nproc), %2; %3 %4; Qt %5; measured %6")
        .arg(sysconf(_SC_NPROCESSORS_ONLN)) // all of them, not the one the driver keeps
        .arg(CpuModel(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QString::fromLatin1(qVersion()), QDateTime::currentDateTime().toString(Qt::ISODate));
}

QString ServerTable(const Results& r)
{
    // The last argument adds the shares of a core and the faults. Only the chat rate is scaled;
    // the other figures are shown in the unit they are held in.
    return FigureTable(r, u"server, two players, the same client"_qs,
                       {Servers.begin(), Servers.end()}, Anchor::RawRelay, u"raw"_qs,
                       {{u"move p50, µs"_qs, &Run::p50Us, 1},
                        {u"move p99, µs"_qs, &Run::p99Us, 1},
                        {u"chat, M lines/s"_qs, &Run::linesPerSecond, 2, 1e-6},
                        {u"server CPU per line, ns"_qs, &Run::serverCpuNsPerLine, 0}},
                       true);
}

// Passes false for chat, so the shares and faults appear only in the chat table, though both
// tables list the same bridges.
QString BridgeMoveTable(const Results& r)
{
    return FigureTable(r, u"bridge on port 4080, in front of Velmar_Server"_qs,
                       {Bridges.begin(), Bridges.end()}, Anchor::QtBridge, u"Qt bridge"_qs,
                       {{u"a browser's move p50, µs"_qs, &Run::p50Us, 1},
                        {u"move p99, µs"_qs, &Run::p99Us, 1},
                        {u"bridge CPU per move, µs"_qs, &Run::bridgeCpuUsPerMove, 1}},
                       false);
}

QString BridgeChatTable(const Results& r)
{
    // Times are held in nanoseconds and memory in KiB, so 1e-3 gives µs and 1.0 / 1024 gives MiB.
    // The server here is the one behind each bridge.
    return FigureTable(
        r, u"bridge on port 4080, in front of Velmar_Server"_qs, {Bridges.begin(), Bridges.end()},
        Anchor::QtBridge, u"Qt bridge"_qs,
        {{u"chat, k lines/s"_qs, &Run::linesPerSecond, 0, 1e-3},
         {u"bridge CPU per line, µs"_qs, &Run::bridgeCpuNsPerLine, 2, 1e-3},
         {u"server CPU per line, µs"_qs, &Run::serverCpuNsPerLine, 2, 1e-3},
         {u"bridge peak memory (VmHWM), MiB"_qs, &Run::bridgePeakKiB, 1, 1.0 / 1024}},
        true);
}

// Seats are kept apart from the runs and belong to no anchor, so this table has a spread but no
// ratio.
QString SeatTable(const Results& r)
{
    std::vector<double> joins, resumes;
    for (const Rounds::Seat& seat : r.rounds.seats) {
        joins.push_back(seat.joinUs);
        resumes.push_back(seat.resumeUs);
    }
    return Header({u"a browser through Velmar_Web, from opening its WebSocket to the board"_qs,
                   u"µs, median of the rounds (lowest–highest)"_qs}) +
           Row({u"a fresh join"_qs, Spread(joins, 0)}) +
           Row({u"a resume after a drop, with the seat's token"_qs, Spread(resumes, 0)});
}

QString GoalTable(const Results& r)
{
    // Header would align every column but the first as numbers. The last two here are text, so the
    // rule is written out, and it must keep six cells like the rows of the three goal functions.
    return Row({u"goal"_qs, u"Velmar"_qs, u"against"_qs, u"ratio"_qs, u"goal"_qs, u"met"_qs}) +
           Row({u"---"_qs, u"---:"_qs, u"---:"_qs, u"---:"_qs, u"---"_qs, u"---"_qs}) +
           ServerGoals(r) + BridgeGoals(r) + StartUpAndMemoryGoals(r);
}

QString LongRunTable(const Results& r)
{
    // The qualified name is needed: in this namespace, plain Spread is the function that formats a
    // list of values.
    const Figures::Spread& moves = r.games.moves;
    QString table =
        Header({u"program"_qs, u"moves, p50 / p99"_qs, u"private dirty"_qs, u"peak (VmHWM)"_qs,
                u"anonymous (RssAnon)"_qs, u"mapped files (RssFile)"_qs});
    // Appends to table by reference, so the rows stand in the order of the calls. The window plays
    // no games and passes a dash for its moves.
    const auto add = [&table](const QString& name, const QString& moved,
                              const Measures::Resident& resident) {
        table += Row({name, moved, MiB(resident.privateDirtyKiB), MiB(resident.peakKiB),
                      MiB(resident.anonymousKiB), MiB(resident.fileKiB)});
    };
    add(u"Velmar_Server after %1 games between two players on player/ (Qt event loop)"_qs.arg(
            Measures::GamesPlayed),
        Us(moves.p50Us) + u" / "_qs + Us(moves.p99Us), r.games.resident);
    add(u"empty Qt window"_qs, u"–"_qs, r.empty);
    return table;
}

// Puts the parts in reading order. A table ends with a single line end, so the extra one after it
// makes the blank line that closes it in Markdown; Pictures brings its own, so the headings after
// it need none.
QString Document(const Results& r, const std::vector<Plots::Picture>& pictures)
{
    return u"# Performance\n\n"
           u"Written by `scripts/bench`, which builds Release and runs every benchmark in `bench/` "
           u"on loopback. Run it again to bring these figures and pictures up to date.\n\n"_qs +
           u"Machine: "_qs + Machine() +
           u"\n\n## Velmar_Server and its peers, on the same topology\n\n"_qs + ServerTable(r) +
           u"\n"_qs + Pictures(pictures, false) +
           u"## A browser's way in: Velmar_Web and two bridges in front of Velmar_Server\n\n"_qs +
           BridgeMoveTable(r) + u"\n"_qs + BridgeChatTable(r) + u"\n"_qs + SeatTable(r) + u"\n"_qs +
           Pictures(pictures, true) + u"## Goals\n\n"_qs + GoalTable(r) +
           u"\n## The long run\n\n"_qs + LongRunTable(r) + u"\n"_qs + Method();
}

} // namespace Report
