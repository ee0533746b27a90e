// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring client that every server and bridge is driven by: one player a process, blocking
// calls, no event loop, messages cut where they were read, so that what it measures is the server
// or the bridge and not itself.
//
// Usage: bench_raw_client SPEECH PORT NAME moves GAMES | send SECONDS WINDOW | receive | seats
// SPEECH: tcp, enet or ws: Velmar's frames on TCP, in ENet packets, or in WebSocket binary
// messages to a bridge; page: the messages of Velmar_Web's page.
// moves: plays GAMES games, each won in five moves, and times each of its own moves from its send
// to the read that brought the board handing the turn on; the winning move, which the server
// answers with three messages and a relay with one, is played but not timed. It also says how
// many moves it made.
// send: sends 40-character lines for SECONDS (WINDOW of them on their way at once), then a
// closing line holding the count; receive: takes them. Both check that every line came, once and
// in order.
// seats, for page alone: times a fresh join from opening the WebSocket to the first board, and a
// resume after a drop, with the token the join gave, from opening the new WebSocket to the board
// it restores.
// Then it says "done" and holds its connection until its input ends, so that the driver reads
// what the other side used while that still serves it.
#include "figures.h"
#include "page.h"
#include "script.h"
#include "speech.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

qint64 JoinedAt = 0;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what);
    std::exit(EXIT_FAILURE);
}

std::unique_ptr<Speech> Open(const char* speech, quint16 port)
{
    if (std::strcmp(speech, "page") != 0)
        return Frames(speech, port);
    auto page = std::make_unique<Page>(port);
    page->open();
    return page;
}

// Reads until a message of the kind comes, passing over what comes before it.
Heard Await(Speech& speech, Heard::What what)
{
    Heard heard;
    for (;;) {
        while (speech.next(heard)) {
            if (heard.what == what)
                return heard;
        }
        if (!speech.receive(true))
            Fail("the other side closed");
    }
}

void Join(Speech& speech, const QString& name)
{
    speech.send(speech.hello(name));
    Await(speech, Heard::What::Joined);
    JoinedAt = Figures::NowNs();
    std::printf("joined\n");
    std::fflush(stdout);
}

void SayDone()
{
    std::printf("done\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
}

// The share of one core this process used since it joined.
void PrintCpuShare()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    Figures::Print("cpu_share", cpu / (double(Figures::NowNs() - JoinedAt) / 1e9));
}

namespace Moves {

using Script::Taken;
using Script::WonAfter;

qint64 SentAt = 0; // 0: no move of ours is waiting for its answer
bool Winning = false;
int Moved = 0;
std::vector<qint64> Samples;

void Move(Speech& speech, Messages::Board board)
{
    if (Taken(board) == WonAfter) // a relay hands on the won board; the next game starts empty
        board.fill(Messages::EmptyCell);
    Winning = Taken(board) + 1 == WonAfter;
    const QByteArray wire = speech.move(board, Script::NextCell(board));
    SentAt = Figures::NowNs();
    speech.send(wire);
    ++Moved;
}

void Play(Speech& speech, int games)
{
    Samples.reserve(size_t(games) * 2);
    bool listed = false;        // both players are there
    bool afterGameOver = false; // the next board is the cleared one that still names the winner
    Heard heard;
    for (int played = 0;;) {
        const qint64 readAt = Figures::NowNs();
        std::optional<Messages::Board> mine; // the last board of this read that hands us the turn
        while (speech.next(heard)) {
            if (heard.what == Heard::What::Players) {
                listed = heard.players == 2;
            } else if (heard.what == Heard::What::GameOver) {
                ++played;
                afterGameOver = true;
            } else if (heard.what == Heard::What::Board) {
                if (SentAt != 0 && !heard.mine) {
                    if (!Winning)
                        Samples.push_back(readAt - SentAt);
                    SentAt = 0;
                }
                played += Taken(heard.board) == WonAfter ? 1 : 0;
                const bool cleared = std::exchange(afterGameOver, false);
                mine.reset();
                if (listed && heard.mine && !cleared)
                    mine = heard.board;
            }
        }
        if (played >= games)
            break;
        if (mine)
            Move(speech, *mine);
        if (!speech.receive(true))
            Fail("the other side closed");
    }
    Figures::PrintSamples("move_rtt_ns", Samples);
    Figures::Print("moves", Moved);
}

} // namespace Moves

namespace Chat {

constexpr qint64 Batch = 2'048;

qint64 Received = 0, OutOfSequence = 0, Highest = -1;

// Lines are numbered from 0, so any line but the next one is late, early or there twice.
void Take(qint64 number)
{
    ++Received;
    OutOfSequence += number == Highest + 1 ? 0 : 1;
    Highest = std::max(Highest, number);
}

// Takes every whole line there is; the count the closing line holds once it has come.
std::optional<qint64> TakeLines(Speech& speech)
{
    Heard heard;
    while (speech.next(heard)) {
        // The server also tells chatters who joined and whose turn it is.
        if (heard.what != Heard::What::Chat)
            continue;
        if (heard.closing)
            return heard.number;
        Take(heard.number);
    }
    return std::nullopt;
}

void Report(qint64 total, qint64 firstAt, qint64 lastAt)
{
    const double seconds = double(lastAt - firstAt) / 1e9;
    Figures::Print("lines", double(Received));
    Figures::Print("lines_per_s", seconds > 0 ? double(Received) / seconds : 0);
    Figures::Print("lost", double(total - Received));
    Figures::Print("out_of_sequence", double(OutOfSequence));
}

// Each line is the one before with its number counted up.
void Run(Speech& speech, const QString& name, bool sending, double seconds, qint64 inFlight)
{
    const LineTemplate first = speech.line(Typed(name, false, 0));
    QByteArray line = first.wire;
    const qint64 deadline = Figures::NowNs() + qint64(seconds * 1e9);
    QByteArray out;
    qint64 sent = 0, firstAt = 0, lastAt = 0;
    for (;;) {
        const bool room = sending && sent - Received < inFlight;
        if (room) {
            // Copied into place: appending line by line cost the sender a fifth of its time.
            const qint64 count = std::min(Batch, inFlight - (sent - Received));
            out.resize(qsizetype(count) * line.size());
            char* const digitsEnd = line.data() + first.digitsEnd;
            for (char* at = out.data(); at < out.constEnd(); at += line.size(), ++sent) {
                std::memcpy(at, line.constData(), size_t(line.size()));
                CountUp(digitsEnd, first.stride);
            }
            if (Figures::NowNs() >= deadline) {
                out.append(speech.line(Typed(name, true, sent)).wire);
                sending = false;
            }
            speech.send(out);
        }
        if (!speech.receive(!room))
            Fail("the other side closed");
        const qint64 before = Received;
        const std::optional<qint64> total = TakeLines(speech);
        if (Received > before) {
            lastAt = Figures::NowNs();
            firstAt = firstAt == 0 ? lastAt : firstAt;
        }
        if (total)
            return Report(*total, firstAt, lastAt);
    }
}

} // namespace Chat

namespace Seats {

// From opening a WebSocket to the first board after it.
qint64 TimeToBoard(Page& page, const QByteArray& ask)
{
    const qint64 startedAt = Figures::NowNs();
    page.open();
    page.send(ask);
    Await(page, Heard::What::Board);
    return Figures::NowNs() - startedAt;
}

void Measure(Page& page, const QString& name)
{
    // A first browser warms the gateway's paths, so that the join and the resume are timed alike.
    TimeToBoard(page, page.hello(QStringLiteral("Warm")));
    page.close();
    Figures::Print("join_ns", double(TimeToBoard(page, page.hello(name))));
    if (page.token().isEmpty())
        Fail("the gateway gave no token to come back with");
    page.drop();
    Figures::Print("resume_ns", double(TimeToBoard(page, page.resume())));
}

} // namespace Seats

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        Fail("usage: bench_raw_client tcp|enet|ws|page PORT NAME moves GAMES|send SECONDS "
             "WINDOW|receive"
             "|seats");
    const auto port = quint16(std::atoi(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);
    const char* mode = argv[4];
    if (std::strcmp(mode, "seats") == 0) {
        if (std::strcmp(argv[1], "page") != 0)
            Fail("only a page's seat is held");
        Page page(port);
        Seats::Measure(page, name);
        SayDone();
        return EXIT_SUCCESS;
    }
    const std::unique_ptr<Speech> speech = Open(argv[1], port);
    Join(*speech, name);
    if (std::strcmp(mode, "moves") == 0)
        Moves::Play(*speech, argc > 5 ? std::atoi(argv[5]) : 1'000);
    else if (std::strcmp(mode, "send") == 0)
        Chat::Run(*speech, name, true, argc > 5 ? std::atof(argv[5]) : 2,
                  argc > 6 ? std::atoll(argv[6]) : 16'384);
    else
        Chat::Run(*speech, name, false, 0, 0);
    PrintCpuShare();
    SayDone();
    return EXIT_SUCCESS;
}
