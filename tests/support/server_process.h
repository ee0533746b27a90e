// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

#include <functional>

// The real server program on the programs' own port, started as its users start it but without a
// display: nothing but its command line tells it where to show its window.
class ServerProcess
{
public:
    explicit ServerProcess(const QString& binary) : binary_(binary) {}
    ~ServerProcess() { Kill(); }

    // Starts it with environment added to the one it would get, and waits until this very process
    // hosts. While another program holds the port, it waits for that first. inChild runs in the new
    // process before the program does.
    bool Start(const QStringList& environment = {}, const std::function<void()>& inChild = {});
    // SIGKILL: nothing of its own runs afterwards.
    void Kill();

    bool IsRunning() const { return process.state() == QProcess::Running; }
    qint64 Pid() const { return process.processId(); }
    // Read from /proc while it runs; -1 once it cannot be.
    int OpenFiles() const;
    qint64 ResidentKiB() const;
    qint64 PeakResidentKiB() const;
    // The processor time it has used so far, its own and the kernel's on its behalf.
    qint64 ProcessorMs() const;

    QProcess process;

private:
    qint64 StatusKiB(const char* field) const;

    QString binary_;
};
