// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "bot.h"

#include <QProcess>

// A game against the computer on this machine: a server of its own without a window, the bot on
// it, and a client window for the person. When that window closes, all of it ends.
class Solo : public QObject
{
    Q_OBJECT

public:
    explicit Solo(const Bot::Settings& settings, QObject* parent = nullptr);
    ~Solo() override;

    // False, and the person told why, when it could not start; nothing is left running then.
    bool start();
    // Ends the client and the server; finished() does not follow.
    void stop();

signals:
    void finished(int status);

private:
    void startClient();
    void end(int status);
    bool launch(QProcess& process, const QString& program, const QString& folder,
                const QStringList& arguments);

    Bot bot_;
    QProcess server_;
    QProcess client_;
};
