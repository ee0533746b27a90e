// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "recorder.h"
#include "server_messages.h"

#include <gtest/gtest.h>

#include <deque>

// The server's modules hosting a session on an ephemeral port, fed with its events exactly as the
// window feeds them, and protocol-level clients that join it.
class LoopbackGame : public ::testing::Test
{
protected:
    struct Joiner
    {
        Recorder recorder;
        std::unique_ptr<Session::Client> client;
        bool connected = true;
        int marks = 0;    // marks the server has sent this player
        size_t taken = 0; // messages that Take has handed out already
        qint32 id() const { return client->PlayerId(); }
    };

    void SetUp() override;
    void TearDown() override;

    // Each waits until the server has handled what it caused and everything it sent has arrived.
    Joiner& Join(const QString& name);
    void Leave(Joiner& player);
    void Send(Joiner& player, const QByteArray& data);
    // For what the test makes the server do itself.
    void Settle();

    // The game messages player received since the last Take.
    MessageList Take(Joiner& player);

    Recorder server;
    std::deque<Joiner> players;
};

// Two players have joined and seen their join messages: Ann has symbol 0 and the first move.
class TwoPlayers : public LoopbackGame
{
protected:
    void SetUp() override;
    // Moves alternate from whoever's turn it is; each puts that player's symbol on cell.
    void Play(const std::vector<int>& cells);

    Joiner* ann = nullptr;
    Joiner* bob = nullptr;
};
