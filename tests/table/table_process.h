// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "programs.h"

#include <QProcess>

// The real table server, started as the gateway starts it, with arguments of a test's choosing.
struct TableProcess
{
    explicit TableProcess(const QStringList& arguments)
    {
        process.start(QStringLiteral(VELMAR_TABLE_BINARY), arguments);
    }
    ~TableProcess() { Programs::Stop(process); }

    // Its first line of standard output, once it is there; empty when it ends without one.
    QByteArray FirstLine()
    {
        while (!process.canReadLine() && process.waitForReadyRead(Programs::PatienceMs)) {
        }
        return process.readLine();
    }

    QProcess process;
};
