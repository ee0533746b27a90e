// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "script.h"
#include "test_player.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>

// One of the two players of a soak. It joins, checks every message against what its own script
// says the server must send, and sends what the script gives it whenever its turn comes.
class SoakPlayer
{
public:
    // index: its place in the order of joining; both players share seed and the number of games.
    SoakPlayer(int index, quint32 seed, int games);

    void Join();
    bool joined() const { return joined_; }
    bool done() const { return failure_.isEmpty() && games_ == target_ && expected_.empty(); }
    // Why it cannot go on: the session ended or would not start. Empty while all is well.
    const QString& failure() const { return failure_; }
    qint64 messages() const { return messages_; }
    qint64 mismatches() const { return mismatches_; }

    static const std::array<QString, 2> Names;

private:
    // What must come next: the bytes, or a player list that grows the roster by one or more
    // joiners, whose ids the server picks.
    struct Expected
    {
        QByteArray bytes;
        std::vector<QString> joiners;
    };

    void ExpectJoins();
    bool GrowsRoster(const std::vector<QString>& joiners, const QByteArray& got);
    void Check(const QByteArray& got);
    void Play();
    void Mismatch(const QString& what, const QByteArray& expected, const QByteArray& got);

    int index_;
    quint32 seed_;
    int target_;
    TestPlayer player_;
    std::vector<Messages::PlayerEntry> roster_;
    std::deque<Expected> expected_;
    std::optional<Script> script_;
    bool joined_ = false;
    int games_ = 0;
    qint64 messages_ = 0;
    qint64 mismatches_ = 0;
    QString failure_;
};
