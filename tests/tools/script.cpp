// SPDX-License-Identifier: GPL-3.0-or-later
#include "script.h"

#include "rules.h"
#include "server_messages.h"

using namespace Messages;

namespace {

const QString Tie = QStringLiteral("The game ended in a tie");
const QString Won = QStringLiteral(" won the game!");

} // namespace

Script::Script(quint32 seed, const std::array<PlayerEntry, 2>& roster)
    : random_(seed), roster_(roster)
{
    board_.fill(EmptyCell);
}

Step Script::Next()
{
    Step step;
    step.actor = turn_;
    const quint8 symbol = roster_[turn_].Symbol;
    if (Chance(4)) {
        // Relayed unchanged to everyone, the sender included.
        const QByteArray chat =
            TextMessage(PACKET_CHAT, roster_[turn_].Name + QStringLiteral(":>") + RandomText());
        step.sent.push_back(chat);
        step.answers.push_back(chat);
    }
    if (Chance(8))
        step.sent.push_back(Cheat(turn_));
    const std::vector<int> free = CellsHolding(EmptyCell);
    const int cell = free[random_() % free.size()];
    step.sent.push_back(MoveMessage(WithSymbolOn(board_, cell, symbol)));
    Answer(step, cell);
    // The same player again, now that it is the other's turn: a move in every other respect.
    if (Chance(8)) {
        const std::vector<int> left = CellsHolding(EmptyCell);
        step.sent.push_back(
            MoveMessage(WithSymbolOn(board_, left[random_() % left.size()], symbol)));
    }
    return step;
}

bool Script::Chance(int oneIn)
{
    return random_() % unsigned(oneIn) == 0;
}

// Mostly plain letters, sometimes any code unit at all, unpaired surrogates included.
QString Script::RandomText()
{
    QString text;
    const unsigned length = random_() % 25;
    for (unsigned i = 0; i < length; ++i) {
        const unsigned unit = Chance(8) ? random_() % 0x10000 : 0x20 + random_() % 0x5F;
        text.append(QChar(char16_t(unit)));
    }
    return text;
}

// A board that the server must ignore, from the player whose turn it is.
QByteArray Script::Cheat(int player)
{
    const quint8 own = roster_[player].Symbol;
    const quint8 other = roster_[1 - player].Symbol;
    const std::vector<int> free = CellsHolding(EmptyCell);
    const std::vector<int> theirs = CellsHolding(other);
    const int cell = free[random_() % free.size()];
    switch (random_() % 6) {
    case 0: // a cell the other player holds
        if (!theirs.empty())
            return MoveMessage(WithSymbolOn(board_, theirs[random_() % theirs.size()], own));
        break;
    case 1: // two cells at once
        if (free.size() >= 2)
            return MoveMessage(WithSymbolOn(WithSymbolOn(board_, free[0], own), free[1], own));
        break;
    case 2: // the other player's symbol
        return MoveMessage(WithSymbolOn(board_, cell, other));
    case 3: // no symbol of the game at all
        return MoveMessage(WithSymbolOn(board_, cell, quint8(2 + random_() % 253)));
    case 4: // too short to hold a board
        return MoveMessage(WithSymbolOn(board_, cell, own)).left(int(random_() % 10));
    }
    return MoveMessage(board_); // nothing changed
}

Board Script::WithSymbolOn(Board board, int cell, quint8 symbol) const
{
    board[size_t(cell)] = symbol;
    return board;
}

std::vector<int> Script::CellsHolding(quint8 value) const
{
    std::vector<int> cells;
    for (int cell = 0; cell < int(board_.size()); ++cell) {
        if (board_[size_t(cell)] == value)
            cells.push_back(cell);
    }
    return cells;
}

// The server takes the move, and tells everyone the board and who is next; a move that ends the
// game brings the result and an empty board for each player in turn, the mover first.
void Script::Answer(Step& step, int cell)
{
    const int mover = turn_;
    board_ = WithSymbolOn(board_, cell, roster_[mover].Symbol);
    turn_ = 1 - turn_;
    const bool won = Rules::HasLine(board_, roster_[mover].Symbol);
    if (!won && !CellsHolding(EmptyCell).empty()) {
        step.answers.push_back(BoardMessage(board_, roster_[turn_].PlayerId));
        return;
    }
    board_.fill(EmptyCell);
    step.endsGame = true;
    step.answers.push_back(TextMessage(PACKET_GAMEOVER, won ? roster_[mover].Name + Won : Tie));
    step.answers.push_back(BoardMessage(board_, roster_[mover].PlayerId));
    step.answers.push_back(BoardMessage(board_, roster_[turn_].PlayerId));
}
