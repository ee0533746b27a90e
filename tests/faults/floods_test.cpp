// SPDX-License-Identifier: GPL-3.0-or-later
// More than the server takes: joins beyond the limit, connections that never speak, and chat
// that a player stops reading.
#include "link.h"
#include "raw_peer.h"
#include "real_server.h"

#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <thread>

namespace {

const QString Ann = QStringLiteral("Ann");
const QString Bob = QStringLiteral("Bob");

// Games in which the opener takes the top row while the other takes 3 and 4.
class RowGames
{
public:
    RowGames(SessionPlayer& ann, SessionPlayer& bob) : players_{&ann, &bob} {}

    // Makes the next move and adds to expected what every player must be told of it.
    void Move(MessageList& expected)
    {
        constexpr int Cells[] = {0, 3, 1, 4, 2};
        const int mover = move_ % 2 == 0 ? opener_ : 1 - opener_;
        board_[size_t(Cells[move_])] = quint8(mover);
        EXPECT_EQ(players_[size_t(mover)]->send(MoveMessage(board_)), Session::Result::Ok);
        if (++move_ < int(std::size(Cells))) {
            expected.push_back(BoardMessage(board_, Id(1 - mover)));
            return;
        }
        const QString winner = opener_ == 0 ? Ann : Bob;
        expected.push_back(
            TextMessage(Messages::PACKET_GAMEOVER, winner + QStringLiteral(" won the game!")));
        expected.push_back(BoardMessage(EmptyBoard, Id(opener_)));
        expected.push_back(BoardMessage(EmptyBoard, Id(1 - opener_)));
        board_ = EmptyBoard;
        move_ = 0;
        opener_ = 1 - opener_;
    }

private:
    qint32 Id(int player) const { return players_[size_t(player)]->id(); }

    std::array<SessionPlayer*, 2> players_;
    Messages::Board board_ = EmptyBoard;
    int move_ = 0;
    int opener_ = 0;
};

} // namespace

TEST_F(RealServer, AThousandJoinsBeyondTheLimitAreAllRefusedWhileTwoPlayOn)
{
    SessionPlayer ann, bob;
    Join(ann, Ann);
    Join(bob, Bob);
    MessageList expected = Received(ann, 4);
    const int files = server.OpenFiles();
    RowGames games(ann, bob);
    int refused = 0;
    for (int batch = 0; batch < 100; ++batch) {
        // Fewer at once than may wait for their hello, so that each is answered.
        std::array<Recorder, 10> extras;
        std::vector<std::unique_ptr<Session::Client>> clients;
        clients.reserve(extras.size());
        for (Recorder& extra : extras)
            clients.push_back(JoinSession(Velmar::Port, QStringLiteral("Extra"), extra));
        for (const Recorder& extra : extras) {
            EXPECT_TRUE(extra.waitFor(Event::ConnectComplete));
            refused += extra.count(Event::ConnectComplete) == 1 &&
                       extra.events.front().result == Session::Result::SessionFull;
        }
        games.Move(expected);
        ASSERT_EQ(Received(ann, expected.size()), expected) << "batch " << batch;
    }
    EXPECT_EQ(refused, 1000);
    EXPECT_EQ(Received(bob, expected.size() - 2),
              MessageList(expected.begin() + 2, expected.end()));
    EXPECT_TRUE(OpenFilesReturnTo(files)) << server.OpenFiles() << " open, " << files << " before";
}

TEST_F(RealServer, AHundredConnectionsThatNeverSayHelloAreAllClosedWithinTheHandshakeTime)
{
    SessionPlayer ann;
    Join(ann, Ann);
    const int files = server.OpenFiles();
    std::vector<std::unique_ptr<RawPeer>> silent;
    silent.reserve(100);
    for (int i = 0; i < 100; ++i)
        silent.push_back(std::make_unique<RawPeer>(Velmar::Port));
    const auto closed = [&] {
        return std::count_if(silent.begin(), silent.end(), [](const auto& peer) {
            return peer->socket.state() == QAbstractSocket::UnconnectedState;
        });
    };
    // Beyond those that may wait for their hello, each is closed at once...
    EXPECT_TRUE(WaitFor([&] { return closed() >= 100 - Session::Server::MaxWaiting; }));
    // ...and the rest when their 10 s are up.
    EXPECT_TRUE(WaitFor([&] { return closed() == 100; }, 20'000)) << closed() << " closed";

    ann.send(Chat(QStringLiteral("Ann:>still here")));
    EXPECT_EQ(Received(ann, 3).back(), Chat(QStringLiteral("Ann:>still here")));
    EXPECT_TRUE(OpenFilesReturnTo(files)) << server.OpenFiles() << " open, " << files << " before";
}

namespace {

// Every accept fails as it does once the descriptors have run out, from before the server runs:
// a filter of its system calls, so that the process has descriptors to spare for everything else
// (the sanitizers open pipes to look at memory).
void RefuseAccepts()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_accept4, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{ushort(std::size(filter)), filter};
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

class ServerOutOfDescriptors : public RealServer
{
protected:
    std::function<void()> InChild() const override { return RefuseAccepts; }
};

} // namespace

// The connections that knock cannot be accepted and stay queued, so the listener stays readable:
// a server that tried again at every turn of its loop would take a whole core.
TEST_F(ServerOutOfDescriptors, RestsInsteadOfSpinningOnAListenerItCannotAcceptFrom)
{
    std::vector<std::unique_ptr<RawPeer>> knocking;
    knocking.reserve(8);
    for (int i = 0; i < 8; ++i)
        knocking.push_back(std::make_unique<RawPeer>(Velmar::Port));
    QTest::qWait(200);
    const qint64 before = server.ProcessorMs();
    QTest::qWait(1000);
    // Resting, it looks again ten times a second; a spin takes nearly all of the second.
    EXPECT_LT(server.ProcessorMs() - before, 250) << "ms of processor time in a second";
    EXPECT_TRUE(server.IsRunning());
}

namespace {

class FloodedServer : public RealServer
{
protected:
    // Ann, and beside her a peer that has stopped reading but keeps its connection alive, so
    // that silence is not what ends it.
    std::unique_ptr<RawPeer> JoinBesideAPeerThatStopsReading(SessionPlayer& ann,
                                                             const QString& name)
    {
        Join(ann, Ann);
        auto peer = std::make_unique<RawPeer>(Velmar::Port);
        peer->send(Hello(name));
        Received(ann, 4);
        peer->stopReading();
        peer->keepAlive(2000);
        return peer;
    }

    // The address sanitizer's quarantine keeps freed memory resident; kept small, resident
    // memory shows what the server holds rather than what it has lately let go.
    QStringList Environment() const override
    {
        const QString options = qEnvironmentVariable("ASAN_OPTIONS");
        return {QStringLiteral("ASAN_OPTIONS=%1%2quarantine_size_mb=16")
                    .arg(options, options.isEmpty() ? QString() : QStringLiteral(":"))};
    }
};

// About 1 MiB on the wire, each line its own.
QString FloodLine(int i)
{
    return QStringLiteral("Ann:>%1 ").arg(i) + QString(512 * 1024, u'x');
}

} // namespace

// A player who stops reading costs only himself: Ann's flood goes on at her own pace while the
// server owes the sleeper more and more, until he is dropped at the bound, and her short lines
// between the long ones come back at once. Nobody who reads is taken for stuck or silent.
TEST_F(FloodedServer, AClientThatStopsReadingHoldsNobodyUpAndIsDroppedAtTheBound)
{
    SessionPlayer ann;
    const auto sleeper = JoinBesideAPeerThatStopsReading(ann, QStringLiteral("Sleeper"));

    // Four times the bound: a server that kept it all for the sleeper would show.
    constexpr int Lines = 256;
    struct Sent
    {
        QByteArray line;
        qint64 at;
    };
    std::deque<Sent> inFlight;
    bool inOrder = true;
    qint64 slowestLong = 0, slowestShort = 0;
    int echoed = 0;
    ann.recorder.onEvent = [&](const Event& event) {
        if (event.type != Event::Receive || inFlight.empty())
            return;
        const Sent& sent = inFlight.front();
        inOrder = inOrder && event.data == sent.line;
        qint64& slowest = sent.line.size() > 1024 ? slowestLong : slowestShort;
        slowest = std::max(slowest, Session::Now() - sent.at);
        inFlight.pop_front();
        ++echoed;
    };
    const auto say = [&](const QByteArray& line) {
        inFlight.push_back({line, Session::Now()});
        ASSERT_EQ(ann.send(line), Session::Result::Ok);
    };
    const qint64 peakBefore = server.PeakResidentKiB();
    for (int sent = 0; sent < Lines; ++sent) {
        // A few lines in flight, so that Ann's own side never holds much.
        ASSERT_TRUE(WaitFor([&] { return inFlight.size() < 4; }, 30'000)) << "line " << sent;
        say(Chat(FloodLine(sent)));
        if (sent % 16 == 0)
            say(Chat(QStringLiteral("Ann:>still here %1").arg(sent)));
        ann.recorder.events.clear();
    }
    ASSERT_TRUE(WaitFor([&] { return inFlight.empty(); }, 10'000));
    EXPECT_TRUE(inOrder);
    // Far from the silence limit that held her up before: her lines wait for no-one.
    EXPECT_LE(slowestLong, 10'000);
    EXPECT_LE(slowestShort, 1'000);
    EXPECT_LT(server.PeakResidentKiB() - peakBefore, 160 * 1024);

    SessionPlayer bob; // into the sleeper's place
    ann.recorder.onEvent = nullptr;
    EXPECT_TRUE(bob.join(Velmar::Port, Bob));
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession), 0);
}

// A player who reads, if slowly (about 64 KiB/s), beside a flood that Ann reads as fast as it
// comes back: the kernel's queue towards him drains so slowly that the server writes to him once
// in many seconds, yet neither is taken for stuck or silent. He is let go only once the server
// owes him the bound, and Ann stays.
TEST_F(FloodedServer, AClientThatReadsSlowlyBesideAFloodIsDroppedOnlyAtTheBound)
{
    SessionPlayer ann;
    const auto slow = JoinBesideAPeerThatStopsReading(ann, QStringLiteral("Slow"));
    qint64 slowTook = 0, echoed = 0, echoedWhenGone = 0;
    bool slowGone = false;
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        char bytes[6554]; // a tenth of 64 KiB
        const ssize_t got =
            ::recv(int(slow->socket.socketDescriptor()), bytes, sizeof bytes, MSG_DONTWAIT);
        if (!slowGone && (got == 0 || (got < 0 && errno != EAGAIN))) {
            slowGone = true;
            echoedWhenGone = echoed;
        }
        slowTook += std::max<ssize_t>(got, 0);
    });
    pace.start(100);

    int inFlight = 0;
    ann.recorder.onEvent = [&](const Event& event) {
        if (event.type == Event::Receive) {
            echoed += event.data.size();
            --inFlight;
        }
    };
    for (int sent = 0; !slowGone && sent < 1024; ++sent) {
        ASSERT_TRUE(WaitFor([&] { return inFlight < 4 || slowGone; }, 30'000)) << "line " << sent;
        ASSERT_EQ(ann.send(Chat(FloodLine(sent))), Session::Result::Ok);
        ++inFlight;
        ann.recorder.events.clear();
    }
    ASSERT_TRUE(WaitFor([&] { return slowGone; }, 30'000));
    // What he was owed when he went: what Ann had back, less what he took, what the kernel's
    // buffers towards him held and what she had not yet had back, some MiB each.
    EXPECT_GE(echoedWhenGone - slowTook, Session::Link::MaxOwed * 3 / 4) << slowTook << " taken";
    EXPECT_TRUE(WaitFor([&] { return inFlight == 0; }, 10'000));
    ann.recorder.onEvent = nullptr;
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession), 0);
}

namespace {

// A player of the test's own on a thread of its own, speaking raw frames to a session hosted in
// the test's process: its pace is its own, not that of the loop the server runs on.
class ThreadedPeer
{
public:
    // Joins the session at port; receiveBuffer, when set, is the socket's SO_RCVBUF.
    ThreadedPeer(quint16 port, const QString& name, int receiveBuffer = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const QByteArray hello = Hello(name);
        EXPECT_EQ(::send(fd_, hello.constData(), size_t(hello.size()), MSG_NOSIGNAL),
                  ssize_t(hello.size()));
    }
    ~ThreadedPeer()
    {
        stop();
        ::close(fd_);
    }
    ThreadedPeer(const ThreadedPeer&) = delete;
    ThreadedPeer& operator=(const ThreadedPeer&) = delete;

    // Sends flood over and over, as fast as the kernel takes it, and reads everything that comes.
    void flood(const QByteArray& flood)
    {
        run([this, flood] {
            qsizetype at = 0;
            while (!stopping_) {
                pollfd ready{fd_, POLLIN | POLLOUT, 0};
                ::poll(&ready, 1, 10);
                if ((ready.revents & POLLOUT) != 0) {
                    const ssize_t sent = ::send(fd_, flood.constData() + at,
                                                size_t(flood.size() - at), MSG_NOSIGNAL);
                    if (sent < 0 && errno != EAGAIN)
                        return lost();
                    at = (at + std::max<ssize_t>(sent, 0)) % flood.size();
                }
                if ((ready.revents & ~POLLOUT) != 0 && !take(std::numeric_limits<qint64>::max()))
                    return;
            }
        });
    }

    // Takes bytesPerSecond, steadily, and keeps the connection alive every keepAliveMs.
    void readSteadily(qint64 bytesPerSecond, int keepAliveMs)
    {
        run([this, bytesPerSecond, keepAliveMs] {
            const QByteArray keepAlive = Frame(Session::Wire::Kind::KeepAlive);
            const auto start = std::chrono::steady_clock::now();
            qint64 kept = -keepAliveMs;
            while (!stopping_) {
                const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                if (!take(bytesPerSecond * ms / 1000 - took))
                    return;
                if (ms - kept >= keepAliveMs) {
                    kept = ms;
                    ::send(fd_, keepAlive.constData(), size_t(keepAlive.size()), MSG_NOSIGNAL);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }

    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<qint64> took = 0;             // bytes read
    std::atomic<bool> connectionLost = false; // the server closed or reset the connection

private:
    void run(std::function<void()> body)
    {
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        thread_ = std::thread(std::move(body));
    }

    // Reads up to most bytes of what has come, without waiting; false once the connection ended.
    bool take(qint64 most)
    {
        std::array<char, 256 * 1024> into{};
        while (most > 0) {
            const ssize_t got =
                ::recv(fd_, into.data(), size_t(std::min<qint64>(most, into.size())), MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN)) {
                lost();
                return false;
            }
            if (got < 0)
                return true;
            took += got;
            most -= got;
        }
        return true;
    }
    void lost() { connectionLost = true; }

    int fd_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// The game's relay of chat, hosted in the test's process: every line the flooder sends goes
// back to him and to the steady reader, and what the steady reader is sent is counted.
class ChatRelay : public Session::DirectPlay8Event
{
public:
    std::unique_ptr<Session::Server> server;
    std::vector<qint32> joined; // the host's own player first
    qint32 flooder = 0, reader = 0;
    const std::atomic<qint64>* readerTook = nullptr;
    qint64 sentToReader = 0;
    bool flooderGone = false, readerGone = false;
    qint64 owedWhenReaderWent = 0; // what the reader had been sent and not read, when it went

    void CreatePlayer(qint32 playerId) override { joined.push_back(playerId); }
    void DestroyPlayer(qint32 playerId) override
    {
        if (playerId == flooder)
            flooderGone = true;
        if (playerId == reader)
            readerWent();
    }
    void Receive(QByteArrayView line, qint32 senderId) override
    {
        if (senderId != flooder)
            return;
        if (server->SendTo(flooder, line) != Session::Result::Ok)
            flooderGone = true;
        if (readerGone)
            return;
        sentToReader += Session::Wire::HeaderSize + line.size();
        if (server->SendTo(reader, line) != Session::Result::Ok)
            readerWent();
    }

private:
    void readerWent()
    {
        if (std::exchange(readerGone, true))
            return;
        owedWhenReaderWent = sentToReader - *readerTook;
    }
};

} // namespace

// A player who reads steadily but slowly (64 KiB/s, behind a small receive buffer) beside one
// who floods chat as fast as the server takes it and reads every line of it back: the server's
// writes to the slow one wait for room longer than the silence limit, and the bound is reached
// only after more than the stuck limit, yet he reads, so he is not taken for stuck; and the
// flooder, whose lines the server always reads, is never taken for silent. The slow one goes
// only once the server owes him past the bound, and the flooder stays.
TEST(FloodedSession, APlayerWhoReadsSteadilyBesideAFloodIsNotDroppedAndNeitherIsTheFlooder)
{
    const Session::Timings timings{5'000, 100, 500};
    ChatRelay relay;
    relay.server = HostSession(relay, timings);
    ASSERT_TRUE(relay.server);
    const quint16 port = relay.server->Port();

    ThreadedPeer flooder(port, QStringLiteral("Flooder"));
    ASSERT_TRUE(WaitFor([&] { return relay.joined.size() == 2; }));
    ThreadedPeer reader(port, QStringLiteral("Reader"), 16 * 1024);
    ASSERT_TRUE(WaitFor([&] { return relay.joined.size() == 3; }));
    relay.flooder = relay.joined[1];
    relay.reader = relay.joined[2];
    relay.readerTook = &reader.took;

    reader.readSteadily(64 * 1024, timings.keepAliveMs);
    // Lines of about 64 KiB, a few of them to each write.
    const QByteArray line =
        Frame(Session::Wire::Kind::Data, Chat(QStringLiteral("Flooder:>") + QString(32'000, u'x')));
    flooder.flood(line.repeated(16));
    // Until the flooder has had back twice what the reader may be owed, or somebody is dropped
    // that should not be.
    const qint64 enough = 2 * Session::Link::MaxOwed;
    EXPECT_TRUE(WaitFor(
        [&] { return flooder.took >= enough || relay.flooderGone || flooder.connectionLost; },
        120'000))
        << flooder.took << " of " << enough << " back";
    const qint64 readerTook = reader.took;
    flooder.stop();
    reader.stop();

    EXPECT_FALSE(relay.flooderGone);
    EXPECT_FALSE(flooder.connectionLost);
    EXPECT_GT(readerTook, 0);
    if (relay.readerGone) {
        EXPECT_GT(relay.owedWhenReaderWent, Session::Link::MaxOwed)
            << "dropped while owed only " << relay.owedWhenReaderWent << ", having read "
            << readerTook;
    }
}

// Every join sends every player the whole list. A stranger who joins and leaves again and again
// with a long name fills the roster, yet what that makes the server owe a
// player stays far below the bound at which a player is dropped: even one that reads nothing at
// all stays, and the server's memory stays near where it was.
TEST_F(FloodedServer, AJoinFloodWithLongNamesDropsNoPlayerEvenOneThatDoesNotRead)
{
    RawPeer sleeper(Velmar::Port);
    sleeper.send(Hello(QStringLiteral("Sleeper")));
    ASSERT_TRUE(WaitFor([&] { return sleeper.received.size() > 0; }));
    sleeper.stopReading();
    sleeper.keepAlive(2000);
    const qint64 idle = server.ResidentKiB();

    // The longest a name used to be kept: each such entry made every later list 64 KiB longer.
    const QString longName(32'763, QLatin1Char('m'));
    int joins = 0;
    // Each stranger's place comes free once the server has seen him go.
    for (int attempt = 0; joins < 260 && attempt < 20'000; ++attempt) {
        Recorder stranger;
        const auto client = JoinSession(Velmar::Port, longName, stranger);
        ASSERT_TRUE(stranger.waitFor(Event::ConnectComplete, 1, 10'000));
        joins += stranger.events.front().result == Session::Result::Ok ? 1 : 0;
        client->Close();
    }
    EXPECT_EQ(joins, 260);
    EXPECT_EQ(sleeper.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_LT(server.ResidentKiB() - idle, 64 * 1024);

    SessionPlayer
        ann; // a place is free: the sleeper is still in it, and the last stranger has gone
    EXPECT_TRUE(JoinOnceFree(ann, Ann, 10));
    EXPECT_EQ(sleeper.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(RealServer, AClientThatFloodsChatWithoutReadingCostsOnlyItsOwnPlace)
{
    SessionPlayer ann;
    Join(ann, Ann);
    const QByteArray mine = Chat(QStringLiteral("Ann:>still here"));
    int mineBack = 0;
    int lost = 0;
    // The flood comes to Ann too: counted as it comes, not kept.
    ann.recorder.onEvent = [&](const Event& event) {
        mineBack += event.type == Event::Receive && event.data == mine;
        lost += event.type == Event::TerminateSession;
    };
    QProcess& flood = StartPeer(QStringLiteral("flood"), QStringLiteral("Flood"));

    // While it floods, Ann's own lines come back as ever.
    for (int line = 1; line <= 5; ++line) {
        ASSERT_EQ(ann.send(mine), Session::Result::Ok);
        ASSERT_TRUE(WaitFor(
            [&] {
                ann.recorder.events.clear();
                return mineBack == line;
            },
            10'000))
            << "line " << line;
    }
    SessionPlayer bob; // into the flooder's place, once it has been dropped
    EXPECT_TRUE(JoinOnceFree(bob, Bob, 30));
    EXPECT_TRUE(flood.state() == QProcess::NotRunning || flood.waitForFinished(10'000));
    EXPECT_EQ(flood.exitCode(), 0); // it was dropped, rather than ran out of time
    ann.recorder.onEvent = nullptr;
    EXPECT_EQ(lost, 0);
}
