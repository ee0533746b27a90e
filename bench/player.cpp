// SPDX-License-Identifier: GPL-3.0-or-later
// One of the two players that play whole games through a server as fast as the rules allow. It
// times each of its own moves from its send to the board that hands the turn to the other player.
// Usage: bench_player PORT NAME GAMES [SERVER_PID]; with SERVER_PID it also samples the server's
// resident memory after game 1 000 and after the last game.
#include "player.h"
#include "figures.h"
#include "script.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int EarlyGame = 1'000;
constexpr int PatienceMs = 300'000;

Velmar::Player* Client = nullptr;
int GamesToPlay = 0;
pid_t ServerPid = 0;
bool AfterGameOver = false; // the next board is the cleared one that still names the last mover
int Games = 0;
qint64 SentAt = 0; // 0: no move of ours is waiting for its answer
std::vector<qint64> Samples;

// Ends the program with status 1 after a message; for a session that fails mid-run.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_player: %s\n", what);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

void Finish()
{
    Figures::PrintSamples("move_rtt_ns", Samples);
    Client->leave();
    QCoreApplication::quit();
}

void SampleServer(const char* name)
{
    if (ServerPid != 0)
        Figures::Print(name, double(Figures::StatusKiB(ServerPid, "VmRSS")));
}

void Move()
{
    const int cell = Script::NextCell(Client->board());
    SentAt = Figures::NowNs();
    if (cell < 0 || !Client->move(cell))
        Fail("move");
}

void ReceiveBoard()
{
    if (SentAt != 0 && !Client->myTurn()) {
        Samples.push_back(Figures::NowNs() - SentAt);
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

// It says "joined" once the host accepts, for the driver to wait on.
void Join(Velmar::Player& player, quint16 port, const QString& name)
{
    QObject::connect(&player, &Velmar::Player::joined, [] {
        std::printf("joined\n");
        std::fflush(stdout);
    });
    QObject::connect(&player, &Velmar::Player::ended, [] { Fail("session lost or refused"); });
    if (!player.join(QStringLiteral("127.0.0.1"), port, name))
        Fail("connect");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        Fail("usage: bench_player PORT NAME GAMES [SERVER_PID]");
    GamesToPlay = std::atoi(argv[3]);
    ServerPid = argc > 4 ? pid_t(std::atoi(argv[4])) : 0;
    Samples.reserve(size_t(GamesToPlay) * 3);
    Velmar::Player player;
    Client = &player;
    QObject::connect(&player, &Velmar::Player::boardChanged, ReceiveBoard);
    QObject::connect(&player, &Velmar::Player::gameOver, ReceiveGameOver);
    Join(player, quint16(std::atoi(argv[1])), QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(PatienceMs, [] { Fail("games took too long"); });
    return app.exec();
}
