// SPDX-License-Identifier: GPL-3.0-or-later
// One of the two players that play whole games through a server as fast as the rules allow. It
// times each of its own moves from its send to the board that hands the turn to the other player.
// Usage: bench_player PORT NAME GAMES [SERVER_PID]; with SERVER_PID it also samples the server's
// resident memory after game 1 000 and after the last game.
#include "figures.h"
#include "joining.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace mdlPlayer {

constexpr int EarlyGame = 1'000;
constexpr int PatienceMs = 300'000;
// The opener takes the top row and the other player the middle one, so every game is won in five
// moves, the fewest the rules allow.
constexpr std::array<int, 9> OpenerCells{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<int, 9> ResponderCells{3, 4, 5, 6, 7, 8, 0, 1, 2};

Velmar::Player* Client = nullptr;
int GamesToPlay = 0;
pid_t ServerPid = 0;
bool AfterGameOver = false; // the next board is the cleared one that still names the last mover
int Games = 0;
qint64 SentAt = 0; // 0: no move of ours is waiting for its answer
std::vector<qint64> Samples;

void Finish()
{
    mdlFigures::PrintSamples("move_rtt_ns", Samples);
    Client->leave();
    QCoreApplication::quit();
}

void SampleServer(const char* name)
{
    if (ServerPid != 0)
        mdlFigures::Print(name, double(mdlFigures::StatusKiB(ServerPid, "VmRSS")));
}

void Move()
{
    const Board& board = Client->board();
    const auto taken =
        std::count_if(board.begin(), board.end(), [](quint8 cell) { return cell != EmptyCell; });
    const auto& order = taken % 2 == 0 ? OpenerCells : ResponderCells;
    const auto cell = std::find_if(order.begin(), order.end(),
                                   [&board](int each) { return board[each] == EmptyCell; });
    SentAt = mdlFigures::NowNs();
    if (cell == order.end() || !Client->move(*cell))
        mdlJoining::Fail("move");
}

void ReceiveBoard()
{
    if (SentAt != 0 && !Client->myTurn()) {
        Samples.push_back(mdlFigures::NowNs() - SentAt);
        SentAt = 0;
    }
    if (std::exchange(AfterGameOver, false))
        return;
    if (Games >= GamesToPlay)
        return Finish();
    // The games begin once the second player is listed.
    if (Client->roster().size() == 2 && Client->myTurn())
        Move();
}

void ReceiveGameOver()
{
    AfterGameOver = true;
    ++Games;
    if (Games == EarlyGame)
        SampleServer("server_rss_kib_early");
    if (Games == GamesToPlay)
        SampleServer("server_rss_kib_last");
}

} // namespace mdlPlayer

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        mdlJoining::Fail("usage: bench_player PORT NAME GAMES [SERVER_PID]");
    mdlPlayer::GamesToPlay = std::atoi(argv[3]);
    mdlPlayer::ServerPid = argc > 4 ? pid_t(std::atoi(argv[4])) : 0;
    mdlPlayer::Samples.reserve(size_t(mdlPlayer::GamesToPlay) * 3);
    Velmar::Player player;
    mdlPlayer::Client = &player;
    QObject::connect(&player, &Velmar::Player::boardChanged, mdlPlayer::ReceiveBoard);
    QObject::connect(&player, &Velmar::Player::gameOver, mdlPlayer::ReceiveGameOver);
    mdlJoining::Join(player, quint16(std::atoi(argv[1])), QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(mdlPlayer::PatienceMs, [] { mdlJoining::Fail("games took too long"); });
    return app.exec();
}
