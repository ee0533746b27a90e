// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every benchmark one after another, prints the figures and writes them as a report.
// Usage: velmar_bench [REPORT.md [NOTES.md]]; the notes, written by hand, follow the figures.
#include "children.h"
#include "measures.h"
#include "report.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

void Say(const char* step)
{
    std::fprintf(stderr, "velmar_bench: %s\n", step);
}

mdlReport::Results Measure()
{
    const QString server = QStringLiteral(VELMAR_SERVER_BINARY);
    mdlReport::Results results;
    Say("raw TCP ping-pong");
    results.tcp = mdlMeasures::TcpPingPong();
    Say("ENet ping-pong");
    results.enet = mdlMeasures::EnetPingPong();
    Say("games through Velmar_Server");
    results.games = mdlMeasures::PlayGames(server);
    Say("games between browser-side players through Velmar_Web");
    results.webMoves =
        mdlMeasures::PlayGamesThroughGateway(server, QStringLiteral(VELMAR_WEB_BINARY));
    Say("Velmar_Server and its peers, in rounds");
    results.rounds = mdlMeasures::PlayAndChat(server);
    Say("empty window's memory");
    results.empty = mdlMeasures::EmptyWindowResident();
    Say("start-ups");
    results.startUp = mdlMeasures::StartUpTimes(server);
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    mdlChildren::KeepOneProcessor();
    if (!mdlMeasures::PortIsFree())
        return 1;
    const mdlReport::Results results = Measure();
    std::printf("%s\n\n%s\n%s\n%s\n%s", qPrintable(mdlReport::Machine()),
                qPrintable(mdlReport::FairTable(results)),
                qPrintable(mdlReport::GoalTable(results)),
                qPrintable(mdlReport::RoundTripTable(results)),
                qPrintable(mdlReport::MemoryTable(results)));
    if (argc > 1) {
        QFile report(QString::fromLocal8Bit(argv[1]));
        if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return 1;
        report.write(mdlReport::Document(results).toUtf8());
        QFile notes(QString::fromLocal8Bit(argc > 2 ? argv[2] : ""));
        if (notes.open(QIODevice::ReadOnly | QIODevice::Text))
            report.write("\n" + notes.readAll());
    }
    return 0;
}
