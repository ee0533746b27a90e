// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

// The benchmark programs, the servers and the bridges, run as child processes one after another.
// A child hands its figures over as "name value" lines on its standard output. Starting a program
// and knowing it is ready, and stopping it, live here and nowhere else in bench/.
namespace Children {

using Printed = std::map<QString, QString>;

struct Child
{
    std::unique_ptr<QProcess> process;
    QStringList lines; // what it printed so far
};

// Keeps the first processor this process may use to itself and gives the children the others, so
// that the driver's waiting and polling never delays what it measures.
void KeepOneProcessor();
// A program built beside velmar_bench.
QString Sibling(const QString& name);
// processor: the child runs on the given one of the processors the children have, always the
// same for the same number, so that every server is measured in the same places; -1: on any.
// What it says on standard error is passed on, unless it is one that talks without being asked.
enum class Errors { Shown, Dropped };
Child Start(const QString& program, const QStringList& arguments, int processor = -1,
            Errors errors = Errors::Shown);
// Without a display: Qt's offscreen platform, whatever the environment says.
Child StartOffscreen(const QString& program, const QStringList& arguments = {}, int processor = -1);
// Waits for the first line the child prints that begins with start; the run ends with a message
// when the child ends or stays silent for the patience first.
QString AwaitLine(Child& child, const QString& start);
// Waits until the child itself listens on port and returns the nanoseconds since startedAt; the
// run ends with a message when the child ends or takes longer than the patience first.
qint64 AwaitListening(const Child& child, quint16 port, qint64 startedAt);
// Waits until the child says "done" and returns the figures it printed before; the run ends
// with a message when it ends first, or takes longer than a run may.
Printed AwaitFigures(Child& child);
// Closes the child's input, which ends a child that waits for it, then waits for it to end of
// itself and returns what it printed; the run ends with a message when it fails.
Printed Finish(Child& child);
// Ends a child that would run on: SIGTERM, then SIGKILL if it lingers.
void Stop(Child& child);

// The figure as a number; the run ends with a message when a child did not report it.
double Number(const Printed& printed, const QString& name);
// A figure holding a list of numbers.
std::vector<qint64> Numbers(const Printed& printed, const QString& name);

} // namespace Children
