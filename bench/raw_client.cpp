// SPDX-License-Identifier: GPL-3.0-or-later
// The measuring client that every server is driven by: one player a process, blocking calls, no
// event loop, frames cut in place, so that what it measures is the server and not itself. Over
// TCP it speaks to Velmar_Server and the TCP relays; over ENet to the ENet relay.
//
// Usage: bench_raw_client tcp|enet PORT NAME moves GAMES
//        bench_raw_client tcp|enet PORT NAME send SECONDS
//        bench_raw_client tcp|enet PORT NAME receive
// moves: plays GAMES games, each won in five moves, and times each of its own moves from its send
// to the board that hands the turn on; the winning move, which the server answers with three
// messages and a relay with one, is played but not timed.
// send: sends 40-character lines for SECONDS (a fixed number on their way at once), then a
// closing line holding the count; receive: takes them. Both check that every line came, once and
// in order.
#include "constants.h"
#include "figures.h"
#include "frame.h"
#include "message.h"
#include "session.h"
#include "sockets.h"

#include <enet/enet.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using Session::Wire::FrameReader;
using Session::Wire::Kind;

constexpr int PatienceMs = 60'000;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bench_raw_client: %s\n", what);
    std::exit(EXIT_FAILURE);
}

class Transport
{
public:
    virtual ~Transport() = default;
    virtual void send(QByteArrayView bytes) = 0;
    // What has come, into the reader; wait: until something comes. False once the peer has gone.
    virtual bool receive(FrameReader& reader, bool wait) = 0;
};

class Tcp final : public Transport
{
public:
    explicit Tcp(quint16 port) : fd_(mdlSockets::Connect(port))
    {
        const timeval patience{PatienceMs / 1000, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    }

    void send(QByteArrayView bytes) override
    {
        if (!mdlSockets::SendAll(fd_, bytes.data(), size_t(bytes.size())))
            Fail("send");
    }

    bool receive(FrameReader& reader, bool wait) override
    {
        constexpr qsizetype Chunk = 256 * 1024;
        for (;;) {
            const ssize_t got =
                recv(fd_, reader.space(Chunk), size_t(Chunk), wait ? 0 : MSG_DONTWAIT);
            if (got > 0) {
                reader.commit(got);
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN && !wait)
                return true;
            if (got < 0 && errno == EAGAIN)
                Fail("the server went quiet");
            return false;
        }
    }

private:
    int fd_;
};

class Enet final : public Transport
{
public:
    explicit Enet(quint16 port)
    {
        if (enet_initialize() != 0 || !(host_ = enet_host_create(nullptr, 1, 1, 0, 0)))
            Fail("ENet");
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, 1, 0);
        ENetEvent event;
        if (!peer_ || enet_host_service(host_, &event, PatienceMs) <= 0 ||
            event.type != ENET_EVENT_TYPE_CONNECT)
            Fail("ENet connect");
    }

    void send(QByteArrayView bytes) override
    {
        enet_peer_send(
            peer_, 0,
            enet_packet_create(bytes.data(), size_t(bytes.size()), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(host_);
    }

    bool receive(FrameReader& reader, bool wait) override
    {
        ENetEvent event;
        const int got = enet_host_service(host_, &event, wait ? PatienceMs : 0);
        if (got < 0 || (got == 0 && wait))
            Fail("ENet went quiet");
        for (int more = got; more > 0; more = enet_host_check_events(host_, &event)) {
            if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                return false;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) {
                reader.append(QByteArrayView(reinterpret_cast<const char*>(event.packet->data),
                                             qsizetype(event.packet->dataLength)));
                enet_packet_destroy(event.packet);
            }
        }
        return true;
    }

private:
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
};

std::unique_ptr<Transport> Link;
FrameReader Reader;
qint32 OwnId = 0;
qint64 JoinedAt = 0;

void Send(QByteArrayView message)
{
    Link->send(Session::Wire::EncodeFrame(Kind::Data, message));
}

// Reads until the next whole frame; false once the peer has gone.
bool NextFrame(Kind& kind, QByteArrayView& body, bool wait = true)
{
    for (;;) {
        const auto status = Reader.next(kind, body);
        if (status == FrameReader::Status::Frame)
            return true;
        if (status == FrameReader::Status::Violation)
            Fail("a frame out of bounds");
        if (!wait || !Link->receive(Reader, true))
            return false;
    }
}

void Join(const QString& name)
{
    Link->send(Session::Wire::EncodeFrame(
        Kind::Connect,
        Session::Wire::EncodeConnect({Velmar::ApplicationGuid, Session::InfoName, name})));
    Kind kind;
    QByteArrayView body;
    if (!NextFrame(kind, body) || kind != Kind::Accept || !Session::Wire::DecodeInt(body, OwnId))
        Fail("not accepted");
    JoinedAt = mdlFigures::NowNs();
    std::printf("joined\n");
    std::fflush(stdout);
}

// The share of one core this process used since it joined.
void PrintCpuShare()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    mdlFigures::Print("cpu_share", cpu / (double(mdlFigures::NowNs() - JoinedAt) / 1e9));
}

namespace mdlMoves {

// The opener takes the top row and the other player the middle one, so every game is won in five
// moves, the fewest the rules allow, and the loser opens the next.
constexpr std::array<int, 9> OpenerCells{0, 1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::array<int, 9> ResponderCells{3, 4, 5, 6, 7, 8, 0, 1, 2};
constexpr qsizetype WonAfter = 5;

quint8 Symbol = 0;
qint64 SentAt = 0; // 0: no move of ours is waiting for its answer
bool Winning = false;
std::vector<qint64> Samples;

qsizetype Taken(const Board& board)
{
    return std::count_if(board.begin(), board.end(), [](quint8 cell) { return cell != EmptyCell; });
}

void Move(Board board)
{
    if (Taken(board) == WonAfter) // a relay hands on the won board; the next game starts empty
        board.fill(EmptyCell);
    const auto& order = Taken(board) % 2 == 0 ? OpenerCells : ResponderCells;
    const auto cell = std::find_if(order.begin(), order.end(),
                                   [&board](int each) { return board[size_t(each)] == EmptyCell; });
    board[size_t(*cell)] = Symbol;
    Winning = Taken(board) == WonAfter;
    SentAt = mdlFigures::NowNs();
    Send(NewMove(board));
}

void Play(int games)
{
    Samples.reserve(size_t(games) * 2);
    bool listed = false;        // both players are there
    bool afterGameOver = false; // the next board is the cleared one that still names the winner
    for (int played = 0;;) {
        std::optional<Board> mine; // the last board of this read that hands us the turn
        Kind kind;
        QByteArrayView body;
        while (NextFrame(kind, body, false)) {
            qsizetype offset = 0;
            quint8 type = 0;
            if (kind != Kind::Data || !ReadBytes(body, type, offset))
                continue;
            QList<PlayerEntry> entries;
            Board board;
            qint32 next = 0;
            if (type == PACKET_PLAYERLIST && ReadPlayerList(body, entries, offset)) {
                listed = entries.size() == 2;
                for (const PlayerEntry& entry : entries) {
                    if (entry.PlayerId == OwnId)
                        Symbol = entry.Symbol;
                }
            } else if (type == PACKET_GAMEOVER) {
                ++played;
                afterGameOver = true;
            } else if (type == PACKET_BOARD && ReadTurn(body, board, next, offset)) {
                const qint64 now = mdlFigures::NowNs();
                if (SentAt != 0 && next != OwnId) {
                    if (!Winning)
                        Samples.push_back(now - SentAt);
                    SentAt = 0;
                }
                played += Taken(board) == WonAfter ? 1 : 0;
                const bool cleared = std::exchange(afterGameOver, false);
                mine.reset();
                if (listed && next == OwnId && !cleared)
                    mine = board;
            }
        }
        if (played >= games)
            break;
        if (mine)
            Move(*mine);
        if (!Link->receive(Reader, true))
            Fail("the server closed");
    }
    mdlFigures::PrintSamples("move_rtt_ns", Samples);
}

} // namespace mdlMoves

namespace mdlChat {

constexpr qsizetype LineLength = 40;
constexpr qint64 InFlight = 16'384;
constexpr qint64 Batch = 2'048;
const QString Prefix = QStringLiteral("bench:>");
const QString Closing = QStringLiteral("end");
constexpr qsizetype Digits = 10;

qint64 Received = 0, OutOfSequence = 0, Highest = -1;

// "bench:>", the tag, ten digits, then filler up to the line length.
QString Line(const QString& tag, qint64 number)
{
    return (Prefix + tag + QStringLiteral("%1").arg(number, int(Digits), 10, QLatin1Char('0')))
        .leftJustified(LineLength, u'x');
}

QByteArrayView UnitsOf(QByteArrayView body)
{
    qsizetype offset = 1; // behind the type
    QByteArrayView units;
    if (!ReadStringUnits(body, units, offset) || units.size() < 2 * LineLength)
        Fail("a line that no chatter sent");
    return units;
}

qint64 NumberAt(QByteArrayView units, qsizetype unit)
{
    qint64 number = 0;
    for (qsizetype i = 0; i < Digits; ++i)
        number = number * 10 + (units[2 * (unit + i)] - '0');
    return number;
}

// Lines are numbered from 0, so any line but the next one is late, early or there twice.
void Take(qint64 number)
{
    ++Received;
    OutOfSequence += number == Highest + 1 ? 0 : 1;
    Highest = std::max(Highest, number);
}

// Takes every whole line there is; the count the closing line holds once it has come.
std::optional<qint64> TakeLines()
{
    Kind kind;
    QByteArrayView body;
    while (NextFrame(kind, body, false)) {
        // The server also tells chatters who joined and whose turn it is.
        if (kind != Kind::Data || body.isEmpty() || quint8(body[0]) != PACKET_CHAT)
            continue;
        const QByteArrayView units = UnitsOf(body);
        if (units[2 * Prefix.size()] == Closing[0].toLatin1())
            return NumberAt(units, Prefix.size() + Closing.size());
        Take(NumberAt(units, Prefix.size()));
    }
    return std::nullopt;
}

void Report(qint64 total, qint64 firstAt, qint64 lastAt)
{
    const double seconds = double(lastAt - firstAt) / 1e9;
    mdlFigures::Print("lines", double(Received));
    mdlFigures::Print("lines_per_s", seconds > 0 ? double(Received) / seconds : 0);
    mdlFigures::Print("lost", double(total - Received));
    mdlFigures::Print("out_of_sequence", double(OutOfSequence));
}

// Lines are the frame of the first line with its number written over for each.
void Chat(bool sending, double seconds)
{
    const QByteArray first = Session::Wire::EncodeFrame(Kind::Data, NewChat(Line({}, 0)));
    const QByteArrayView units = UnitsOf(QByteArrayView(first).sliced(Session::Wire::HeaderSize));
    const qsizetype digitsAt = units.data() - first.data() + 2 * Prefix.size();
    const qint64 deadline = mdlFigures::NowNs() + qint64(seconds * 1e9);
    QByteArray out;
    qint64 sent = 0, firstAt = 0, lastAt = 0;
    for (;;) {
        const bool room = sending && sent - Received < InFlight;
        if (room) {
            out.resize(0);
            for (qint64 n = std::min(Batch, InFlight - (sent - Received)); n > 0; --n, ++sent) {
                out.append(first);
                char* digit = out.data() + out.size() - first.size() + digitsAt + 2 * Digits;
                for (qint64 rest = sent, i = 0; i < Digits; ++i, rest /= 10)
                    *(digit -= 2) = char('0' + rest % 10);
            }
            if (mdlFigures::NowNs() >= deadline) {
                out.append(Session::Wire::EncodeFrame(Kind::Data, NewChat(Line(Closing, sent))));
                sending = false;
            }
            Link->send(out);
        }
        if (!Link->receive(Reader, !room))
            Fail("the server closed");
        const qint64 before = Received;
        const std::optional<qint64> total = TakeLines();
        if (Received > before) {
            lastAt = mdlFigures::NowNs();
            firstAt = firstAt == 0 ? lastAt : firstAt;
        }
        if (total)
            return Report(*total, firstAt, lastAt);
    }
}

} // namespace mdlChat

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        Fail("usage: bench_raw_client tcp|enet PORT NAME moves GAMES|send SECONDS|receive");
    const auto port = quint16(std::atoi(argv[2]));
    if (std::strcmp(argv[1], "enet") == 0)
        Link = std::make_unique<Enet>(port);
    else
        Link = std::make_unique<Tcp>(port);
    Join(QString::fromLocal8Bit(argv[3]));
    const char* mode = argv[4];
    if (std::strcmp(mode, "moves") == 0)
        mdlMoves::Play(argc > 5 ? std::atoi(argv[5]) : 1'000);
    else if (std::strcmp(mode, "send") == 0)
        mdlChat::Chat(true, argc > 5 ? std::atof(argv[5]) : 2);
    else
        mdlChat::Chat(false, 0);
    PrintCpuShare();
    return EXIT_SUCCESS;
}
