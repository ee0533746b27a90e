// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

// The real server program on the programs' own port, started as its users start it but without a
// display: nothing but its command line tells it where to show its window.
class ServerProcess
{
public:
    explicit ServerProcess(const QString& binary) : binary_(binary) {}
    ~ServerProcess() { Kill(); }

    // Starts it with environment added to the one it would get, and waits until it hosts. While
    // another program holds the port, it waits for that first.
    bool Start(const QStringList& environment = {});
    // SIGKILL: nothing of its own runs afterwards.
    void Kill();

    bool IsRunning() const { return process.state() == QProcess::Running; }
    qint64 Pid() const { return process.processId(); }
    // Read from /proc while it runs; -1 once it cannot be.
    int OpenFiles() const;
    qint64 ResidentKiB() const;
    qint64 PeakResidentKiB() const;

    QProcess process;

private:
    bool WaitUntilHosting();
    qint64 StatusKiB(const char* field) const;

    QString binary_;
};
