// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every benchmark one after another and writes their figures as the run's data.
// Usage: velmar_bench DATA.jsonl; bench/draw.py draws the page and its pictures from it.
#include "children.h"
#include "data.h"
#include "measures.h"
#include "rounds.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSysInfo>

#include <unistd.h>

#include <cstdio>

namespace {

// Progress goes to standard error; the records go to the file named on the command line.
void Say(const char* step)
{
    std::fprintf(stderr, "velmar_bench: %s\n", step);
}

QString CpuModel()
{
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    // Files under /proc report a size of 0, so the text is read whole instead of looping until
    // atEnd(). The first match is enough, and the text after its colon is trimmed: "model name :
    // X" gives "X".
    for (const QByteArray& line : cpuinfo.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return QString::fromLocal8Bit(line.mid(line.indexOf(':') + 1)).trimmed();
    }
    return QStringLiteral("unknown");
}

// The machine, and the counts this run used.
void WriteMachine()
{
    // The cores are the machine's online processors, not the share that KeepOneProcessor() leaves
    // to the driver or its children.
    Data::Write(
        "machine",
        {{QStringLiteral("cores"), qint64(sysconf(_SC_NPROCESSORS_ONLN))},
         {QStringLiteral("cpu"), CpuModel()},
         {QStringLiteral("kernel"), QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion()},
         {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
         {QStringLiteral("date"), QDateTime::currentDateTime().toString(Qt::ISODate)},
         {QStringLiteral("rounds"), Rounds::Count},
         {QStringLiteral("games"), Rounds::Games},
         {QStringLiteral("chat_seconds"), Rounds::ChatSeconds}});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmar_bench DATA.jsonl\n");
        return 2;
    }
    // Comes before any step that starts a child, so that every measurement runs under the same
    // split of processors.
    Children::KeepOneProcessor();
    // Checked before Data::Open(), which truncates: a run that stops here leaves an earlier data
    // file as it was.
    if (!Measures::PortsAreFree())
        return 1;
    // Must come before the first Data::Write(), which WriteMachine() makes.
    Data::Open(QString::fromLocal8Bit(argv[1]));
    WriteMachine();
    const QString server = QStringLiteral(VELMAR_SERVER_BINARY);
    Say("games through Velmar_Server");
    Measures::PlayGames(server);
    Say("Velmar_Server and its peers, and the bridges in front of it, in rounds");
    Rounds::Play(server, QStringLiteral(VELMAR_WEB_BINARY));
    Say("empty window's memory");
    Measures::EmptyWindowResident();
    Say("start-ups");
    Measures::StartUpTimes(server);
    return 0;
}
