// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArray>

#include <array>
#include <random>
#include <vector>

// One turn of a scripted game: what its player sends, and what the server must then send to
// every player, in order.
struct Step
{
    int actor = 0; // roster index of the player who sends
    std::vector<QByteArray> sent;
    std::vector<QByteArray> answers;
    bool endsGame = false;
};

// Games between two players worked out from the rules alone, apart from the server's code, so
// that each checks the other. Both players of a soak build a script from the same seed, so each
// knows what the other will send and so what the server must answer to it. Now and then the
// player also chats, or sends a board that cheats, which must draw no answer at all.
class Script
{
public:
    Script(quint32 seed, const std::array<Messages::PlayerEntry, 2>& roster);

    Step Next();

private:
    bool Chance(int oneIn);
    QString RandomText();
    QByteArray Cheat(int player);
    Messages::Board WithSymbolOn(Messages::Board board, int cell, quint8 symbol) const;
    std::vector<int> CellsHolding(quint8 value) const;
    void Answer(Step& step, int cell);

    std::mt19937 random_;
    std::array<Messages::PlayerEntry, 2> roster_;
    Messages::Board board_;
    int turn_ = 0; // starts with the first to join, and is never set back
};
