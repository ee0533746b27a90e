// One of the two players that play whole games through a server as fast as the rules allow. It
// times each of its own moves from its send to the board that hands the turn to the other player.
// Usage: bench_player PORT NAME GAMES [SERVER_PID]; with SERVER_PID it also samples the server's
// resident memory after game 1 000 and after the last game.
#include "figures.h"
#include "joining.h"
#include "message.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace mdlPlayer {

constexpr int EarlyGame = 1'000;
constexpr int PatienceMs = 300'000;
// The opener takes the top row and the other player the middle one, so every game is won in five
// moves, the fewest the rules allow.
constexpr std::array<int, 9> OpenerCells{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<int, 9> ResponderCells{3, 4, 5, 6, 7, 8, 0, 1, 2};

std::unique_ptr<Session::Client> Client;
int GamesToPlay = 0;
pid_t ServerPid = 0;
quint8 Symbol = 0;
bool Started = false;       // both players are in the roster
bool AfterGameOver = false; // the next board is the cleared one that still names the last mover
int Games = 0;
qint64 SentAt = 0; // 0: no move of ours is waiting for its answer
std::vector<qint64> Samples;

void Finish()
{
    mdlFigures::PrintSamples("move_rtt_ns", Samples);
    Client->Close(0);
    QCoreApplication::quit();
}

void SampleServer(const char* name)
{
    if (ServerPid != 0)
        mdlFigures::Print(name, double(mdlFigures::StatusKiB(ServerPid, "VmRSS")));
}

void Move(Board board)
{
    const auto taken =
        std::count_if(board.begin(), board.end(), [](quint8 cell) { return cell != EmptyCell; });
    const auto& order = taken % 2 == 0 ? OpenerCells : ResponderCells;
    const auto cell = *std::find_if(order.begin(), order.end(),
                                    [&board](int each) { return board[each] == EmptyCell; });
    board[cell] = Symbol;
    qsizetype offset;
    QByteArray message = NewMessage(offset);
    AppendBytes(message, PACKET_BOARD, offset);
    AppendBytes(message, board.data(), qsizetype(board.size()), offset);
    SentAt = mdlFigures::NowNs();
    if (!mdlJoining::Send(*Client, message))
        mdlJoining::Fail("send");
}

void ReceiveBoard(const QByteArray& data, qsizetype offset)
{
    Board board;
    qint32 next = 0;
    if (!ReadBytes(data, board.data(), qsizetype(board.size()), offset) ||
        !ReadBytes(data, next, offset))
        mdlJoining::Fail("short board");
    const bool mine = next == Client->PlayerId();
    if (SentAt != 0 && !mine) {
        Samples.push_back(mdlFigures::NowNs() - SentAt);
        SentAt = 0;
    }
    if (std::exchange(AfterGameOver, false))
        return;
    if (Games >= GamesToPlay)
        return Finish();
    if (Started && mine)
        Move(board);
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

// Learns our symbol; the games begin once the second player is listed.
void ReceivePlayerList(const QByteArray& data, qsizetype offset)
{
    qint16 upper = 0;
    if (!ReadBytes(data, upper, offset))
        mdlJoining::Fail("short player list");
    for (qint16 index = 0; index <= upper; ++index) {
        PlayerEntry entry;
        if (!ReadBytes(data, entry.Symbol, offset) || !ReadBytes(data, entry.PlayerId, offset) ||
            !ReadString(data, entry.Name, offset))
            mdlJoining::Fail("short player list");
        if (entry.PlayerId == Client->PlayerId())
            Symbol = entry.Symbol;
    }
    Started = upper == 1;
}

void Receive(const QByteArray& data)
{
    qsizetype offset = 0;
    quint8 type = 0;
    if (!ReadBytes(data, type, offset))
        return;
    if (type == PACKET_BOARD)
        ReceiveBoard(data, offset);
    else if (type == PACKET_GAMEOVER)
        ReceiveGameOver();
    else if (type == PACKET_PLAYERLIST)
        ReceivePlayerList(data, offset);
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
    mdlJoining::Handler handler(mdlPlayer::Receive);
    mdlPlayer::Client =
        mdlJoining::Join(quint16(std::atoi(argv[1])), QString::fromLocal8Bit(argv[2]), handler);
    QTimer::singleShot(mdlPlayer::PatienceMs, [] { mdlJoining::Fail("games took too long"); });
    const int status = app.exec();
    mdlPlayer::Client.reset(); // while the application still stands
    return status;
}
