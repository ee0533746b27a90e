// SPDX-License-Identifier: GPL-3.0-or-later
// A browser-side player for the benchmarks: a WebSocket client of Velmar_Web that plays as
// bench_player does and times each of its moves from its send to the board that hands the turn
// to the other player. Usage: bench_web_player PORT NAME GAMES
#include "figures.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace mdlWebPlayer {

// Plays its games on the event loop of a single thread: main opens the socket and sends the name
// once connected, and Receive sorts each message by the key it holds. The number of players and of
// finished games is only noted when it arrives; the board messages that follow act on it. Move
// starts the clock and sends a cell, and ReceiveBoard stops the clock when the turn has passed on.
constexpr int PatienceMs = 300'000;
// Each side takes the first free cell of its own order. Between two players that do so the moves
// run 0, 3, 1, 4, 2, and the opener fills the top row with the fifth.
constexpr std::array<int, 9> OpenerCells{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<int, 9> ResponderCells{3, 4, 5, 6, 7, 8, 0, 1, 2};

QWebSocket* Socket = nullptr;
int GamesToPlay = 0;
int Games = 0;
int Players = 0;
bool AfterGameOver = false;
qint64 SentAt = 0;
std::vector<qint64> Samples;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    // Ends at once from inside a handler, without unwinding or flushing stdout.
    std::_Exit(EXIT_FAILURE);
}

void Move(const QJsonArray& board)
{
    const auto taken = std::count_if(board.begin(), board.end(),
                                     [](const QJsonValue& cell) { return !cell.isNull(); });
    // The side is worked out from the board alone: 0, 2 or 4 cells taken mean the opener is to
    // move, 1 or 3 the responder.
    const auto& order = taken % 2 == 0 ? OpenerCells : ResponderCells;
    const auto cell = std::find_if(order.begin(), order.end(),
                                   [&board](int each) { return board[each].isNull(); });
    if (cell == order.end())
        Fail("no free cell");
    // Read before the send, so that the cost of sending counts too.
    SentAt = mdlFigures::NowNs();
    Socket->sendTextMessage(QStringLiteral("{\"move\":%1}").arg(*cell));
}

void ReceiveBoard(const QJsonObject& message)
{
    const bool mine = message.value(QStringLiteral("yourTurn")).toBool();
    // SentAt is 0 while no move is being timed. A board that still gives this player the turn
    // leaves the clock running.
    if (SentAt != 0 && !mine) {
        Samples.push_back(mdlFigures::NowNs() - SentAt);
        SentAt = 0;
    }
    // The first board after a gameover can still end the timing of the last move, but gets no move
    // in answer. The board after that one starts the next game or, with enough games played, ends
    // the run.
    if (std::exchange(AfterGameOver, false))
        return;
    if (Games >= GamesToPlay) {
        mdlFigures::PrintSamples("web_move_rtt_ns", Samples);
        QCoreApplication::quit();
        return;
    }
    if (Players == 2 && mine)
        Move(message.value(QStringLiteral("board")).toArray());
}

void Receive(const QString& text)
{
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains(QStringLiteral("connected"))) {
        std::printf("joined\n");
        // Into a pipe stdout is buffered in full, and a reader waiting for this line would not see
        // it yet.
        std::fflush(stdout);
    } else if (message.contains(QStringLiteral("lost"))) {
        Fail("session lost or refused");
    } else if (message.contains(QStringLiteral("players"))) {
        Players = int(message.value(QStringLiteral("players")).toArray().size());
    } else if (message.contains(QStringLiteral("gameover"))) {
        AfterGameOver = true;
        ++Games;
    } else if (message.contains(QStringLiteral("board"))) {
        ReceiveBoard(message);
    }
}

} // namespace mdlWebPlayer

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        mdlWebPlayer::Fail("usage: bench_web_player PORT NAME GAMES");
    const QString port = QString::fromLatin1(argv[1]);
    mdlWebPlayer::GamesToPlay = std::atoi(argv[3]);
    // This argument is the origin named in the handshake, not the address to connect to; open
    // takes that.
    QWebSocket socket(QStringLiteral("http://127.0.0.1:") + port);
    mdlWebPlayer::Socket = &socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, mdlWebPlayer::Receive);
    QObject::connect(&socket, &QWebSocket::connected, [&socket, argv] {
        socket.sendTextMessage(
            QJsonDocument(QJsonObject{{QStringLiteral("name"), QString::fromLocal8Bit(argv[2])}})
                .toJson(QJsonDocument::Compact));
    });
    socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/play").arg(port)));
    // One limit for the whole run, 300 000 ms or five minutes from here, not for each game.
    QTimer::singleShot(mdlWebPlayer::PatienceMs, [] { mdlWebPlayer::Fail("games took too long"); });
    return app.exec();
}
