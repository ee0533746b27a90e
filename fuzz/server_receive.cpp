// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the server's dispatch a run of messages from either of its two players, as the session
// hands them over. Alongside runs a model of the rules written apart from the server's code: after
// every message the server's board and turn must be the model's, and the roster as it was. The
// input is a series of records: a byte whose lowest bit picks the sender, a length byte, and that
// many bytes of message (the last record takes what is left).
#include "constants.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "rules.h"

#include <QCoreApplication>

#include <cstdlib>

using namespace Messages;

namespace {

constexpr qint32 Ids[2] = {2, 3};
const QString Names[2] = {QStringLiteral("Ann"), QStringLiteral("Bob")};

struct Model
{
    Board board;
    int turn = 0;

    Model() { board.fill(EmptyCell); }

    // A move counts from the player whose turn it is, putting his symbol on one empty cell.
    bool Counts(const QByteArray& message, int sender, Board& move) const
    {
        if (message.size() < 10 || quint8(message[0]) != PACKET_BOARD || sender != turn)
            return false;
        int changed = 0;
        for (int cell = 0; cell < 9; ++cell) {
            move[size_t(cell)] = quint8(message[1 + cell]);
            if (move[size_t(cell)] == board[size_t(cell)])
                continue;
            if (board[size_t(cell)] != EmptyCell || move[size_t(cell)] != quint8(sender))
                return false;
            ++changed;
        }
        return changed == 1;
    }

    void Take(const QByteArray& message, int sender)
    {
        Board move;
        if (!Counts(message, sender, move))
            return;
        board = move;
        if (Rules::HasLine(board, quint8(sender)) || Rules::IsFull(board))
            board.fill(EmptyCell);
        turn = 1 - turn;
    }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void StartGame()
{
    mdlPackets::Reset();
    for (int player = 0; player < 2; ++player)
        mdlPackets::AddPlayer(Names[player], Ids[player]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The sends need a hosted session; with nobody connected they go nowhere.
    Session::Address address;
    address.SetSP(Session::TcpIpProvider);
    address.AddComponent(Session::KeyPort, 0);
    mdlDirectPlay::ServerObject = std::make_unique<Session::Server>();
    Check(mdlDirectPlay::ServerObject->Host(Velmar::Hosted(), address) == Session::Result::Ok);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartGame();
    const QList<PlayerEntry> roster = mdlPackets::Players;
    Model model;
    for (size_t at = 0; at + 2 <= size;) {
        const int sender = data[at] & 1;
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const QByteArray message(reinterpret_cast<const char*>(data + at + 2), qsizetype(length));
        at += 2 + length;

        mdlPackets::Receive(message, Ids[sender]);
        model.Take(message, sender);
        Check(mdlPackets::Board == model.board);
        Check(mdlPackets::TurnIndex == model.turn);
        Check(mdlPackets::Players.size() == 2);
        for (int player = 0; player < 2; ++player) {
            Check(mdlPackets::Players[player].PlayerId == roster[player].PlayerId &&
                  mdlPackets::Players[player].Name == roster[player].Name &&
                  mdlPackets::Players[player].Symbol == roster[player].Symbol);
        }
    }
    return 0;
}
