// SPDX-License-Identifier: GPL-3.0-or-later
// The load generator of the tables series: many pages in one process, on non-blocking sockets
// and one epoll, each speaking the page's WebSocket (the handshake, masked frames) and JSON as a
// browser does, two at each table of a gateway in tables mode.
//
// Usage: bench_load PORT PROCESS TABLES SPARE [classic]
// PROCESS numbers this process among its siblings: its pages come from addresses of their own,
// 127.(PROCESS + 1).x.y, as browsers come from machines of their own. classic: one table, through a
// gateway in front of a server, whose pages send their names alone.
//
// Driven by lines on standard input, it answers each with figures as "name value" lines:
// - at the start it seats TABLES tables: a first page asks for a new table, a second takes its
//   code; "seat_ns" times each from the first page's connect (the one let in, when the gateway
//   said it was busy) to the board at both pages; "busy" counts the refusals, "dropped" the
//   connections the gateway ended unasked, after which the table is seated again; "seated".
// - "play SECONDS": each player moves one second after its turn comes and sends a chat line every
//   ten seconds; then it waits for what is owed. "move_rtt_ns" times each move from its send to the
//   board that hands the turn on, come at both pages (a game's winning move, which ends in a game
//   over, is played but not timed); the counts of moves, of moves never answered, of chat lines
//   sent, and of those lost, doubled or out of order at either page. Halfway, SPARE more tables
//   are seated while the others play: "fresh_ns" times them as "seat_ns" does; "played".
// - "end N": the first page of every table leaves ("closing_ns" says when, "closing" that it
//   did); "left_ns" times each from its close to the other page's "left"; then N of the tables
//   are seated again as the freed places allow, "free_ns" from the close to both pages' board;
//   "ended".
// Each answer ends with "cpu_share": this process's share of one core since the last.
#include "figures.h"
#include "script.h"
#include "ws_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr qint64 Second = 1'000'000'000;
constexpr qint64 MoveDelayNs = Second;
constexpr qint64 ChatEveryNs = 10 * Second;
// The gateway makes so many tables a second: a page it turns away tries again a little later.
constexpr qint64 BusyRetryNs = 100'000'000;
// How long what is owed may take once the play is over, and a phase at most.
constexpr qint64 OwedNs = 5 * Second;
constexpr qint64 PhaseNs = 300 * Second;
// Tables being seated at once: a browser's visitors do not all come in the same millisecond.
constexpr int SeatingAtOnce = 4;
constexpr qsizetype ReadChunk = 64 * 1024;

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_load: %s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

quint16 Port = 0;
int Process = 0;
bool Classic = false;
int Epoll = -1;
qint64 StartedAt = 0;

struct Table;

struct Page
{
    Table* table = nullptr;
    bool first = true;
    int fd = -1;
    bool open = false; // the WebSocket is up
    QByteArray key;
    QByteArray in;
    QByteArray out;
    qsizetype read = 0; // where the next frame starts in `in`, past the answer's head once it came
    bool upgraded = false;
    bool watchingOut = true; // until the connect is done, and while a send waits for room
    bool seated = false;     // its board came once both players were there
    int players = 0;
    Messages::Board board{};
    bool myTurn = false;
    qint64 moveDueAt = 0; // and for a first page the gateway turned away, when it tries again
    qint64 chatDueAt = 0;
    qint64 chatSent = 0;
    // What each sender's next line number should be, at this page.
    std::map<QString, qint64> expected;
    QString name;
};

struct Table
{
    int number = 0;
    Page pages[2];
    QString code;
    qint64 openedAt = 0;
    qint64 closedAt = 0;
    bool spare = false; // seated halfway through the play
    bool seated = false;
    bool left = false;
    // A move on its way: when it was sent, and the pages whose board has not come yet.
    qint64 moveSentAt = 0;
    int owedBoards = 0;
    bool winning = false;
};

std::deque<Table> Tables; // stable addresses
std::vector<qint64> SeatNs, FreshNs, MoveNs, LeftNs, FreeNs;
qint64 Busy = 0, Dropped = 0, Moves = 0, ChatSent = 0, ChatReceived = 0, Doubled = 0,
       OutOfOrder = 0;
int Seating = 0;
bool Playing = false;
std::deque<Table*> ToSeat;

void Print(const char* name, double value)
{
    Figures::Print(name, value);
}

// This process's share of one core since the last answer.
void PrintShare()
{
    static double cpuBefore = 0;
    static qint64 before = StartedAt;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const qint64 now = Figures::NowNs();
    Print("cpu_share", (cpu - cpuBefore) / (double(now - before) / 1e9));
    cpuBefore = cpu;
    before = now;
}

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Each page from an address of its own in 127/8.
sockaddr_in SourceOf(const Table& table, bool first)
{
    const int page = table.number * 2 + (first ? 0 : 1);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127U << 24) | (quint32(Process + 1) << 16) |
                                   (quint32(page / 250) << 8) | quint32(1 + page % 250));
    return source;
}

void Watch(Page& page, quint32 events, int op)
{
    epoll_event event{};
    event.events = events;
    event.data.ptr = &page;
    if (epoll_ctl(Epoll, op, page.fd, &event) != 0)
        Fail(std::string("epoll_ctl: ") + std::strerror(errno));
}

void CloseSocket(Page& page);

void Connect(Page& page)
{
    CloseSocket(page);
    Table* const table = page.table;
    const bool first = page.first;
    page = Page();
    page.table = table;
    page.first = first;
    page.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(page.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const sockaddr_in source = SourceOf(*page.table, page.first);
    if (page.fd < 0 ||
        bind(page.fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0)
        Fail(std::string("a page's socket: ") + std::strerror(errno));
    sockaddr_in gateway{};
    gateway.sin_family = AF_INET;
    gateway.sin_port = htons(Port);
    gateway.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(page.fd, reinterpret_cast<const sockaddr*>(&gateway), sizeof gateway) != 0 &&
        errno != EINPROGRESS)
        Fail(std::string("connect: ") + std::strerror(errno));
    page.key = WsClient::NewKey();
    page.out = WsClient::Request("127.0.0.1:" + QByteArray::number(Port), "/play", page.key);
    page.name = QStringLiteral("%1%2_%3")
                    .arg(QLatin1Char(page.first ? 'a' : 'b'))
                    .arg(Process)
                    .arg(page.table->number);
    Watch(page, EPOLLIN | EPOLLOUT | EPOLLRDHUP, EPOLL_CTL_ADD);
}

// Writes what waits; while the kernel has no room, the loop watches for it.
void Flush(Page& page)
{
    if (page.fd < 0)
        return;
    while (!page.out.isEmpty()) {
        const ssize_t sent =
            ::send(page.fd, page.out.constData(), size_t(page.out.size()), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR || errno == ENOTCONN))
            break;
        if (sent < 0)
            return; // the gateway has gone; the read says so
        page.out.remove(0, qsizetype(sent));
    }
    const bool waiting = !page.out.isEmpty();
    if (waiting != page.watchingOut) {
        page.watchingOut = waiting;
        Watch(page, EPOLLIN | EPOLLRDHUP | (waiting ? EPOLLOUT : 0U), EPOLL_CTL_MOD);
    }
}

// A text message as a browser sends it: masked, with a mask of its own.
void Send(Page& page, const QJsonObject& message)
{
    page.out += WsClient::Frame(WsClient::Opcode::Text,
                                QJsonDocument(message).toJson(QJsonDocument::Compact), true,
                                QRandomGenerator::global()->generate() | 1U);
    Flush(page);
}

void CloseSocket(Page& page)
{
    if (page.fd < 0)
        return;
    epoll_ctl(Epoll, EPOLL_CTL_DEL, page.fd, nullptr);
    ::close(page.fd);
    page.fd = -1;
    page.open = false;
    page.moveDueAt = 0; // nor does a page that has gone try again
}

void Hello(Page& page)
{
    QJsonObject hello{{QStringLiteral("name"), page.name}};
    if (!Classic)
        hello.insert(QStringLiteral("table"),
                     page.first ? QStringLiteral("new") : page.table->code);
    Send(page, hello);
}

void SeatNext()
{
    while (Seating < SeatingAtOnce && !ToSeat.empty()) {
        Table* table = ToSeat.front();
        ToSeat.pop_front();
        ++Seating;
        table->openedAt = Figures::NowNs();
        Connect(table->pages[0]);
    }
}

qint64 Within(qint64 ns)
{
    return Figures::NowNs() + qint64(QRandomGenerator::global()->bounded(double(ns)));
}

// A table that took a freed place is timed from the close that freed it; one seated while the
// others play chats from then on.
void Seated(Table& table)
{
    table.seated = true;
    --Seating;
    const qint64 now = Figures::NowNs();
    for (Page& page : table.pages)
        page.chatDueAt = Within(ChatEveryNs);
    if (table.closedAt > 0)
        FreeNs.push_back(now - table.closedAt);
    else
        (Playing ? FreshNs : SeatNs).push_back(now - table.openedAt);
    SeatNext();
}

Messages::Board Cells(const QJsonArray& cells)
{
    Messages::Board board{};
    for (size_t cell = 0; cell < board.size(); ++cell) {
        const QJsonValue value = cells[qsizetype(cell)];
        board[cell] = value.isNull() ? Messages::EmptyCell : quint8(value.toInt());
    }
    return board;
}

void OnBoard(Page& page, const QJsonObject& message)
{
    const qint64 now = Figures::NowNs();
    Table& table = *page.table;
    page.board = Cells(message.value(QStringLiteral("board")).toArray());
    page.myTurn = message.value(QStringLiteral("yourTurn")).toBool();
    if (page.myTurn && page.moveDueAt == 0)
        page.moveDueAt = now + MoveDelayNs;
    const int bit = page.first ? 1 : 2;
    if (table.owedBoards & bit) {
        table.owedBoards &= ~bit;
        if (table.owedBoards == 0 && !table.winning)
            MoveNs.push_back(now - table.moveSentAt);
    }
    if (!page.seated && page.players == 2) {
        page.seated = true;
        if (table.pages[0].seated && table.pages[1].seated)
            Seated(table);
    }
}

// "name:>n<number>": each sender's lines are numbered from 0.
void OnChat(Page& page, const QJsonValue& line)
{
    const QString text = line.toString();
    const qsizetype tag = text.indexOf(u":>n");
    if (tag < 0)
        return; // the gateway's own lines, such as "connected"
    ++ChatReceived;
    const qint64 number = text.mid(tag + 3).toLongLong();
    qint64& expected = page.expected[text.first(tag)];
    if (number < expected)
        ++Doubled;
    else if (number > expected)
        ++OutOfOrder;
    expected = std::max(expected, number + 1);
}

void OnMessage(Page& page, const QJsonObject& message)
{
    Table& table = *page.table;
    if (message.contains(QStringLiteral("board"))) {
        OnBoard(page, message);
    } else if (message.contains(QStringLiteral("players"))) {
        page.players = int(message.value(QStringLiteral("players")).toArray().size());
    } else if (message.contains(QStringLiteral("chat"))) {
        OnChat(page, message.value(QStringLiteral("chat")));
    } else if (message.contains(QStringLiteral("invite"))) {
        table.code = message.value(QStringLiteral("table")).toString();
    } else if (message.contains(QStringLiteral("connected"))) {
        if (page.first)
            Connect(table.pages[1]);
    } else if (message.value(QStringLiteral("refused")) == QStringLiteral("busy")) {
        // All places are taken: the first page tries again a little later, as a person would.
        CloseSocket(page);
        page.moveDueAt = Figures::NowNs() + BusyRetryNs;
        ++Busy;
    } else if (message.contains(QStringLiteral("left"))) {
        table.left = true;
        LeftNs.push_back(Figures::NowNs() - table.closedAt);
    } else if (!message.contains(QStringLiteral("gameover"))) {
        Fail(page.name.toStdString() + " at table " + table.code.toStdString() +
             (Playing ? " in play" : "") + (table.closedAt > 0 ? " after a close" : "") +
             ": the gateway says: " +
             QJsonDocument(message).toJson(QJsonDocument::Compact).toStdString());
    }
}

void OnText(Page& page, QByteArrayView text)
{
    for (const QByteArray& line : text.toByteArray().split('\n'))
        OnMessage(page, QJsonDocument::fromJson(line).object());
}

// The gateway ended a page's connection unasked: at a table not yet seated, the seating starts
// again a little later, as a person would load the page again.
void Ended(Page& page)
{
    CloseSocket(page);
    Table& table = *page.table;
    if (table.seated || table.left)
        return;
    ++Dropped;
    for (Page& each : table.pages)
        CloseSocket(each);
    table.pages[0].moveDueAt = Figures::NowNs() + BusyRetryNs;
}

// The answer's head, then frames.
void Take(Page& page)
{
    if (!page.upgraded) {
        const qsizetype end = page.in.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        if (!WsClient::Accepts(QByteArrayView(page.in).first(end), page.key))
            Fail("not a WebSocket: " + page.in.first(page.in.indexOf('\r')).toStdString());
        page.upgraded = page.open = true;
        page.read = end + 4;
        Hello(page);
    }
    // A refusal closes the page itself: what came after it is for nobody.
    while (page.fd >= 0) {
        const auto frame = WsClient::NextFrame(QByteArrayView(page.in).sliced(page.read));
        if (!frame)
            break;
        page.read += frame->size;
        if (frame->masked || !frame->final)
            Fail("a frame no gateway here sends");
        if (frame->opcode == WsClient::Opcode::Text)
            OnText(page, frame->payload);
        else if (frame->opcode == WsClient::Opcode::Ping)
            page.out += WsClient::Frame(WsClient::Opcode::Pong, frame->payload);
        else if (frame->opcode == WsClient::Opcode::Close)
            return Ended(page);
    }
    page.in.remove(0, page.read);
    page.read = 0;
    Flush(page);
}

void Receive(Page& page)
{
    for (;;) {
        const qsizetype had = page.in.size();
        page.in.resize(had + ReadChunk);
        const ssize_t got = ::recv(page.fd, page.in.data() + had, ReadChunk, 0);
        page.in.resize(had + std::max<qsizetype>(got, 0));
        if (got > 0)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return Take(page);
        Take(page);
        if (page.fd >= 0)
            Ended(page);
        return;
    }
}

void Move(Page& page, qint64 now)
{
    page.moveDueAt = 0;
    const int cell = Script::NextCell(page.board);
    if (!page.myTurn || cell < 0 || page.table->owedBoards != 0)
        return;
    Table& table = *page.table;
    table.winning = Script::Taken(page.board) + 1 == Script::WonAfter;
    table.moveSentAt = now;
    table.owedBoards = 3;
    page.myTurn = false;
    ++Moves;
    Send(page, {{QStringLiteral("move"), cell}});
}

void Chat(Page& page, qint64 now)
{
    page.chatDueAt = now + ChatEveryNs;
    ++ChatSent;
    Send(page, {{QStringLiteral("chat"), QStringLiteral("n%1").arg(page.chatSent++)}});
}

// What is due: a move, a chat line, or a first page's next try at a busy gateway.
void Tick(qint64 now)
{
    for (Table& table : Tables) {
        for (Page& page : table.pages) {
            if (!page.open && page.first && page.moveDueAt != 0 && page.moveDueAt <= now &&
                !table.seated) {
                table.openedAt = now;
                Connect(page);
                continue;
            }
            if (!page.open || !table.seated || !Playing)
                continue;
            if (page.moveDueAt != 0 && page.moveDueAt <= now)
                Move(page, now);
            if (page.chatDueAt <= now)
                Chat(page, now);
        }
    }
}

// Runs the loop until done() or the time is up; false when the time ran out.
template <typename Done> bool Run(qint64 untilNs, Done done)
{
    epoll_event events[256];
    constexpr int TickMs = 5;
    qint64 tickedAt = 0;
    while (!done()) {
        const qint64 now = Figures::NowNs();
        if (now >= untilNs)
            return false;
        if (now - tickedAt >= TickMs * 1'000'000) {
            Tick(now);
            tickedAt = now;
        }
        const int count = epoll_wait(Epoll, events, 256, TickMs);
        for (int i = 0; i < count; ++i) {
            Page& page = *static_cast<Page*>(events[i].data.ptr);
            if (page.fd < 0)
                continue;
            if (events[i].events & EPOLLOUT)
                Flush(page);
            if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                Receive(page);
        }
    }
    return true;
}

bool AllSeated()
{
    return Seating == 0 && ToSeat.empty();
}

void SeatAll()
{
    for (Table& table : Tables) {
        if (!table.spare)
            ToSeat.push_back(&table);
    }
    SeatNext();
    if (!Run(Figures::NowNs() + PhaseNs, AllSeated))
        Fail("the tables were not seated in time: " + std::to_string(SeatNs.size()) +
             " were, the gateway said busy " + std::to_string(Busy) + " times and ended " +
             std::to_string(Dropped) + " connections unasked");
    Figures::PrintSamples("seat_ns", SeatNs);
    Print("busy", double(Busy));
    Print("dropped", double(Dropped));
    PrintShare();
    Say("seated");
}

void Play(double seconds)
{
    const qint64 now = Figures::NowNs();
    // Spread over their first second and their first ten, as a room of players would be.
    for (Table& table : Tables) {
        for (Page& page : table.pages) {
            page.chatDueAt = Within(ChatEveryNs);
            if (page.moveDueAt != 0)
                page.moveDueAt = Within(MoveDelayNs);
        }
    }
    Playing = true;
    const qint64 halfway = now + qint64(seconds * 1e9 / 2);
    Run(halfway, [] { return false; });
    for (Table& table : Tables) {
        if (table.spare)
            ToSeat.push_back(&table);
    }
    SeatNext();
    Run(halfway + qint64(seconds * 1e9 / 2), [] { return false; });
    Playing = false;
    // What is owed: every move's boards, every line at both pages.
    const auto owed = [] {
        for (const Table& table : Tables) {
            if (table.owedBoards != 0)
                return false;
        }
        return ChatReceived >= 2 * ChatSent;
    };
    Run(Figures::NowNs() + OwedNs, owed);
    qint64 unanswered = 0;
    for (const Table& table : Tables)
        unanswered += table.owedBoards != 0 ? 1 : 0;
    Figures::PrintSamples("move_rtt_ns", MoveNs);
    Figures::PrintSamples("fresh_ns", FreshNs);
    Print("moves", double(Moves));
    Print("unanswered", double(unanswered));
    Print("chat_sent", double(ChatSent));
    Print("chat_lost", double(2 * ChatSent - ChatReceived));
    Print("chat_doubled", double(Doubled));
    Print("chat_out_of_order", double(OutOfOrder));
    PrintShare();
    Say("played");
}

// The first page of each table leaves; then as many new tables as asked for take the places.
void End(int fresh)
{
    const qint64 now = Figures::NowNs();
    for (Table& table : Tables) {
        table.closedAt = now;
        Page& first = table.pages[0];
        first.out += WsClient::Frame(WsClient::Opcode::Close, {});
        Flush(first);
        CloseSocket(first);
    }
    Print("closing_ns", double(now));
    Say("closing");
    Run(now + OwedNs, [] {
        for (const Table& table : Tables) {
            if (!table.left)
                return false;
        }
        return true;
    });
    for (int i = 0; i < fresh && i < int(Tables.size()); ++i) {
        Table& table = Tables[size_t(i)];
        CloseSocket(table.pages[1]); // told "left", and done with
        table.seated = table.left = false;
        ToSeat.push_back(&table);
    }
    SeatNext();
    Run(now + OwedNs, AllSeated);
    Figures::PrintSamples("left_ns", LeftNs);
    Figures::PrintSamples("free_ns", FreeNs);
    Print("dropped", double(Dropped));
    PrintShare();
    Say("ended");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        Fail("usage: bench_load PORT PROCESS TABLES SPARE [classic]");
    StartedAt = Figures::NowNs();
    Port = quint16(std::atoi(argv[1]));
    Process = std::atoi(argv[2]);
    const int tables = std::atoi(argv[3]);
    const int spare = std::atoi(argv[4]);
    Classic = argc > 5 && std::strcmp(argv[5], "classic") == 0;
    if (tables < 1 || spare < 0 || tables + spare > 60'000 || Process < 0 || Process > 250)
        Fail("the tables or the process out of range");
    Epoll = epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < tables + spare; ++i) {
        Table& table = Tables.emplace_back();
        table.number = i;
        table.spare = i >= tables;
        for (Page& page : table.pages) {
            page.table = &table;
            page.first = &page == &table.pages[0];
        }
    }
    SeatAll();
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("play ", 0) == 0)
            Play(std::atof(line.c_str() + 5));
        else if (line.rfind("end", 0) == 0)
            End(line.size() > 4 ? std::atoi(line.c_str() + 4) : 0);
    }
    return EXIT_SUCCESS;
}
