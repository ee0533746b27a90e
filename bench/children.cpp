// SPDX-License-Identifier: GPL-3.0-or-later
#include "children.h"

#include "figures.h"
#include "programs.h"

#include <QCoreApplication>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>

namespace Children {

namespace {

// Patience for a single wait for fresh output, not for the whole wait: Await starts it anew
// whenever the child prints something.
constexpr int ReadyMs = 10'000;
// Used the same way by AwaitFigures, while Finish applies it once to the child's whole remaining
// run.
constexpr int RunMs = 300'000;

cpu_set_t ForChildren; // empty: the children run where the driver may

// std::exit does not unwind the stack, so Child objects held by callers are not destroyed; the
// death signal set in Prepare ends their processes.
[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "velmar_bench: %s\n", qPrintable(what));
    std::exit(EXIT_FAILURE);
}

// Takes whole lines only; an unfinished line stays in the process's buffer until its newline
// arrives.
void Collect(Child& child)
{
    while (child.process->canReadLine())
        child.lines.push_back(QString::fromLocal8Bit(child.process->readLine()).trimmed());
}

// The mask holding the one processor that the number selects, wrapped round the children's set:
// with processors 1, 2 and 3, number 4 gives 4 % 3 = 1, hence processor 2. For -1 the loop is
// skipped and the whole set returned.
cpu_set_t Processor(int processor)
{
    cpu_set_t where = ForChildren;
    for (int cpu = 0, index = 0; processor >= 0 && cpu < CPU_SETSIZE; ++cpu) {
        // The modulo is reached only for a processor in the set, so an empty set never divides by
        // zero, and index counts allowed processors only.
        if (CPU_ISSET(cpu, &ForChildren) && index++ == processor % CPU_COUNT(&ForChildren)) {
            CPU_ZERO(&where);
            CPU_SET(cpu, &where);
            break;
        }
    }
    return where;
}

// Searches everything collected since the start, so a line that arrived before the call is found
// at once. Output is collected before the state is checked, so that lines already read from a
// child that has ended still count.
QString Await(Child& child, const QString& start, int patienceMs)
{
    for (;;) {
        Collect(child);
        for (const QString& line : child.lines) {
            if (line.startsWith(start))
                return line;
        }
        if (child.process->state() != QProcess::Running ||
            !child.process->waitForReadyRead(patienceMs))
            Fail(child.process->program() + QStringLiteral(" did not say \"") + start + u'"');
    }
}

// Splits at the first space: "move_rtt_ns 12 15" becomes the name move_rtt_ns with the value "12
// 15". A line without a space gets an empty value, and a repeated name keeps its last value.
Printed Parse(const QStringList& lines)
{
    Printed printed;
    for (const QString& line : lines)
        printed[line.section(u' ', 0, 0)] = line.section(u' ', 1);
    return printed;
}

// A child set up to run on processor, not yet started.
Child Prepare(int processor, Errors errors)
{
    const cpu_set_t where = Processor(processor);
    Child child{std::make_unique<QProcess>(), {}};
    child.process->setReadChannel(QProcess::StandardOutput);
    if (errors == Errors::Dropped)
        child.process->setStandardErrorFile(QProcess::nullDevice());
    else
        child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec; both settings survive the exec. The mask is
    // captured by value, worked out beforehand in the driver.
    child.process->setChildProcessModifier([where] {
        // Nothing outlives a driver that ends early, so no server is left on the ports.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A child inherits the driver's affinity, which KeepOneProcessor narrows to one processor,
        // so the mask has to be set here. An empty mask means no narrowing took place, and the
        // inherited one stays.
        if (CPU_COUNT(&where) > 0)
            sched_setaffinity(0, sizeof where, &where);
    });
    return child;
}

Child Launch(Child child, const QString& program, const QStringList& arguments)
{
    child.process->start(program, arguments);
    if (!child.process->waitForStarted())
        Fail(QStringLiteral("cannot start ") + program);
    return child;
}

} // namespace

// Has to run before the first child is prepared, because Processor reads ForChildren. With
// processors 0 to 3 allowed, the driver keeps 0 and the children get 1 to 3; with fewer than two,
// nothing changes.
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
    // The children's set is filled only once the driver has really moved; otherwise both go on
    // sharing all processors.
    if (sched_setaffinity(0, sizeof own, &own) == 0)
        ForChildren = allowed;
}

QString Sibling(const QString& name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

Child Start(const QString& program, const QStringList& arguments, int processor, Errors errors)
{
    return Launch(Prepare(processor, errors), program, arguments);
}

Child StartOffscreen(const QString& program, const QStringList& arguments, int processor)
{
    Child child = Prepare(processor, Errors::Shown);
    child.process->setProcessEnvironment(
        Programs::WithoutDisplay(QProcessEnvironment::systemEnvironment()));
    // The platform options go first, so the program's own arguments stay last, where
    // bench_empty_window looks for "label".
    return Launch(std::move(child), program,
                  QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} +
                      arguments);
}

QString AwaitLine(Child& child, const QString& start)
{
    return Await(child, start, ReadyMs);
}

// Meant for one use per child: the lines are kept, so a second call would match the same "done" at
// once. The child is left running.
Printed AwaitFigures(Child& child)
{
    Await(child, QStringLiteral("done"), RunMs);
    return Parse(child.lines);
}

qint64 AwaitListening(const Child& child, quint16 port, qint64 startedAt)
{
    if (Programs::AwaitListening(*child.process, port) != Programs::Ready::Listening)
        Fail(child.process->program() + QStringLiteral(" did not listen on port ") +
             QString::number(port));
    return Figures::NowNs() - startedAt;
}

Printed Finish(Child& child)
{
    // The order matters: a child waiting on its input ends only after this, and its last lines are
    // collected once it has ended.
    child.process->closeWriteChannel();
    const bool ended = child.process->waitForFinished(RunMs);
    Collect(child);
    if (!ended || child.process->exitStatus() != QProcess::NormalExit ||
        child.process->exitCode() != 0)
        Fail(child.process->program() + QStringLiteral(" failed"));
    return Parse(child.lines);
}

void Stop(Child& child)
{
    Programs::Stop(*child.process);
}

double Number(const Printed& printed, const QString& name)
{
    const auto figure = printed.find(name);
    if (figure == printed.end())
        Fail(QStringLiteral("no figure ") + name);
    return figure->second.toDouble();
}

// Reads back what Figures::PrintSamples writes. A name printed without samples gives an empty
// list, while a missing name ends the run.
std::vector<qint64> Numbers(const Printed& printed, const QString& name)
{
    const auto figure = printed.find(name);
    if (figure == printed.end())
        Fail(QStringLiteral("no figure ") + name);
    std::vector<qint64> numbers;
    for (const QStringView each : QStringView(figure->second).split(u' ', Qt::SkipEmptyParts))
        numbers.push_back(each.toLongLong());
    return numbers;
}

} // namespace Children
