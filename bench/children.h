// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>

#include <map>
#include <memory>

// The benchmark programs and the server, run as child processes one after another. A child hands
// its figures over as "name value" lines on its standard output.
namespace mdlChildren {

using Figures = std::map<QString, QString>;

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
Child Start(const QString& program, const QStringList& arguments, int processor = -1);
// Waits for the first line the child prints that begins with start; a null string when it ends
// or stays silent for timeoutMs first.
QString AwaitLine(Child& child, const QString& start, int timeoutMs);
// Waits for the child to end of itself; empty figures, after a message, when it fails.
Figures Finish(Child& child, int timeoutMs);
// Ends a child that would run on: SIGTERM, then SIGKILL if it lingers.
void Stop(Child& child);

// The figure as a number; the run ends with a message when a child did not report it.
double Number(const Figures& figures, const QString& name);
// A figure holding a list of numbers.
std::vector<qint64> Numbers(const Figures& figures, const QString& name);

} // namespace mdlChildren
