// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder.h"
#include "server_messages.h"
#include "server_process.h"

#include <gtest/gtest.h>

#include <deque>

// The real server program on the programs' own port, with the time limits it ships with; players
// that the test holds in its own process; and player processes of velmar_peer that it can kill or
// stop.
class RealServer : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Added to the server's environment.
    virtual QStringList Environment() const { return {}; }
    // Runs in the server's process before the program does.
    virtual std::function<void()> InChild() const { return {}; }

    // Joins and waits until the player has been told of its own join: the list and the board.
    void Join(SessionPlayer& player, const QString& name);
    // A velmar_peer process that joins as name: "play" moves whenever a board names it, "flood"
    // sends chat and never reads.
    QProcess& StartPeer(const QString& mode, const QString& name);
    void Signal(const QProcess& process, int signal);
    // A join that may be refused while the server has yet to notice that a place came free.
    bool JoinOnceFree(SessionPlayer& player, const QString& name, int attempts);
    // Waits until player has received count messages in all, and returns them.
    MessageList Received(const SessionPlayer& player, size_t count, int timeoutMs = 10'000);
    // Waits until the server's open files are back at count.
    bool OpenFilesReturnTo(int count);

    ServerProcess server{QStringLiteral(VELMAR_SERVER_BINARY)};
    std::deque<QProcess> peers;
};

QByteArray Chat(const QString& line);
// The id of an entry of a player list, as sent.
qint32 ListedId(const QByteArray& list, int entry);
