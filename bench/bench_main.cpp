// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every benchmark one after another, prints the figures and writes them as a report.
// Usage: velmar_bench [REPORT.md NOTES.md DATA]: the report with its pictures beside it, drawn
// from data files written into the folder DATA; the notes, written by hand, follow the figures.
#include "children.h"
#include "measures.h"
#include "plots.h"
#include "report.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

void Say(const char* step)
{
    std::fprintf(stderr, "velmar_bench: %s\n", step);
}

Report::Results Measure()
{
    const QString server = QStringLiteral(VELMAR_SERVER_BINARY);
    Report::Results results;
    Say("games through Velmar_Server");
    results.games = Measures::PlayGames(server);
    Say("Velmar_Server and its peers, and the bridges in front of it, in rounds");
    results.rounds = Rounds::Play(server, QStringLiteral(VELMAR_WEB_BINARY));
    Say("empty window's memory");
    results.empty = Measures::EmptyWindowResident();
    Say("start-ups");
    results.startUp = Measures::StartUpTimes(server);
    return results;
}

bool Write(const Report::Results& results, const QString& path, const QString& notesPath,
           const QString& dataDir)
{
    const std::vector<Plots::Picture> pictures =
        Plots::Draw(results.rounds, dataDir, QFileInfo(path).absolutePath());
    QFile report(path);
    if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    report.write(Report::Document(results, pictures).toUtf8());
    QFile notes(notesPath);
    if (notes.open(QIODevice::ReadOnly | QIODevice::Text))
        report.write("\n" + notes.readAll());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Children::KeepOneProcessor();
    if (!Measures::PortsAreFree())
        return 1;
    const Report::Results results = Measure();
    std::printf(
        "%s\n\n%s\n%s\n%s\n%s\n%s\n%s", qPrintable(Report::Machine()),
        qPrintable(Report::ServerTable(results)), qPrintable(Report::BridgeMoveTable(results)),
        qPrintable(Report::BridgeChatTable(results)), qPrintable(Report::SeatTable(results)),
        qPrintable(Report::GoalTable(results)), qPrintable(Report::LongRunTable(results)));
    const QStringList arguments = app.arguments();
    if (arguments.size() > 3 && !Write(results, arguments[1], arguments[2], arguments[3]))
        return 1;
    return 0;
}
