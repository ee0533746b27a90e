// SPDX-License-Identifier: GPL-3.0-or-later
#include "children.h"

#include <QCoreApplication>

#include <sched.h>

#include <cstdio>
#include <cstdlib>

namespace mdlChildren {

namespace {

constexpr int StopMs = 5'000;

cpu_set_t ForChildren; // empty: the children run where the driver may

void Collect(Child& child)
{
    while (child.process->canReadLine())
        child.lines.push_back(QString::fromLocal8Bit(child.process->readLine()).trimmed());
}

[[noreturn]] void Missing(const QString& name)
{
    std::fprintf(stderr, "velmar_bench: no figure %s\n", qPrintable(name));
    std::exit(EXIT_FAILURE);
}

} // namespace

void KeepOneProcessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
        return;
    cpu_set_t own;
    CPU_ZERO(&own);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &own);
            CPU_CLR(cpu, &allowed);
            break;
        }
    }
    if (sched_setaffinity(0, sizeof own, &own) == 0)
        ForChildren = allowed;
}

QString Sibling(const QString& name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

Child Start(const QString& program, const QStringList& arguments, int processor)
{
    cpu_set_t where = ForChildren;
    for (int cpu = 0, index = 0; processor >= 0 && cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &ForChildren) && index++ == processor % CPU_COUNT(&ForChildren)) {
            CPU_ZERO(&where);
            CPU_SET(cpu, &where);
            break;
        }
    }
    Child child{std::make_unique<QProcess>(), {}};
    child.process->setReadChannel(QProcess::StandardOutput);
    child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.process->setChildProcessModifier([where] {
        if (CPU_COUNT(&where) > 0)
            sched_setaffinity(0, sizeof where, &where);
    });
    child.process->start(program, arguments);
    if (!child.process->waitForStarted()) {
        std::fprintf(stderr, "velmar_bench: cannot start %s\n", qPrintable(program));
        std::exit(EXIT_FAILURE);
    }
    return child;
}

QString AwaitLine(Child& child, const QString& start, int timeoutMs)
{
    for (;;) {
        Collect(child);
        for (const QString& line : child.lines) {
            if (line.startsWith(start))
                return line;
        }
        if (child.process->state() != QProcess::Running ||
            !child.process->waitForReadyRead(timeoutMs))
            return {};
    }
}

Figures Finish(Child& child, int timeoutMs)
{
    const bool ended = child.process->waitForFinished(timeoutMs);
    Collect(child);
    if (!ended || child.process->exitStatus() != QProcess::NormalExit ||
        child.process->exitCode() != 0) {
        std::fprintf(stderr, "velmar_bench: %s failed\n", qPrintable(child.process->program()));
        Stop(child);
        return {};
    }
    Figures figures;
    for (const QString& line : child.lines)
        figures[line.section(u' ', 0, 0)] = line.section(u' ', 1);
    return figures;
}

void Stop(Child& child)
{
    if (child.process->state() == QProcess::NotRunning)
        return;
    child.process->terminate();
    if (!child.process->waitForFinished(StopMs)) {
        child.process->kill();
        child.process->waitForFinished(StopMs);
    }
}

double Number(const Figures& figures, const QString& name)
{
    const auto figure = figures.find(name);
    if (figure == figures.end())
        Missing(name);
    return figure->second.toDouble();
}

std::vector<qint64> Numbers(const Figures& figures, const QString& name)
{
    const auto figure = figures.find(name);
    if (figure == figures.end())
        Missing(name);
    std::vector<qint64> numbers;
    for (const QStringView each : QStringView(figure->second).split(u' ', Qt::SkipEmptyParts))
        numbers.push_back(each.toLongLong());
    return numbers;
}

} // namespace mdlChildren
