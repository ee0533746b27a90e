// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "levels.h"
#include "player.h"

#include <QObject>
#include <QTimer>

#include <random>

// The computer as a player: it joins, waits for a board that names it, thinks for the delay that
// lets a person see the move coming, and moves. Chat it ignores.
class Bot : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString host = QStringLiteral("127.0.0.1");
        QString name = QStringLiteral("Computer");
        Levels::Level level = Levels::Level::Perfect;
        int delayMs = 500;
    };

    explicit Bot(const Settings& settings, QObject* parent = nullptr);

    // Starts to join the game on the game's port, or a test's.
    void start(quint16 port);
    // Leaves the session; finished() does not follow.
    void leave();

signals:
    void joined();
    // It can play no more: why, in one line, and the exit status that goes with it.
    void finished(const QString& why, int status);

private:
    void onBoard();
    void onRoster();
    void onEnded(Session::Result reason);
    void play();

    Settings settings_;
    Velmar::Player player_;
    QTimer thinking_;
    std::mt19937 random_;
    bool joined_ = false;
};
