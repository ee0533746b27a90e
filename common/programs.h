// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Starting one of the programs and knowing that it is ready: that this very process listens on
// its port, not merely that something answers there, which may be another program's. Every
// program, tool and test that starts a server waits here, with one interval and one patience.
namespace Programs {

// How often a starting program is looked at, and how long it may take to listen.
inline constexpr int PollMs = 1;
inline constexpr int PatienceMs = 30'000;
// How long a program that is asked to end may take before it is killed.
inline constexpr int StopMs = 5'000;

// Whether this process could listen on port on every address now: nobody else holds it.
bool PortIsFree(quint16 port);
// Waits until port is free, at most the patience: what held it (another test's server, say) is
// waited for rather than talked to.
bool AwaitPortFree(quint16 port);
// Whether something accepts connections on 127.0.0.1 at port now.
bool Accepts(quint16 port);
// Whether process pid itself holds a socket that listens on port.
bool Listens(qint64 pid, quint16 port);

// What tells Qt where to draw: set, a window can be shown; cleared, a program draws only where its
// command line says.
inline constexpr const char* DisplayVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
bool HasDisplay();
QProcessEnvironment WithoutDisplay(QProcessEnvironment environment);

// Where another of the programs is: beside this one once installed; in a build tree, in its own
// build folder; else on the PATH. Empty when it is nowhere.
QString Locate(const QString& program, const QString& folder);

enum class Ready { Listening, Ended, TimedOut };
// Waits until the started process listens on port: at most the patience, and no longer than it
// runs.
Ready AwaitListening(QProcess& process, quint16 port);
// Ends a process that would run on: SIGTERM, then SIGKILL if it lingers.
void Stop(QProcess& process);

} // namespace Programs
