// SPDX-License-Identifier: GPL-3.0-or-later
// One link on one end of a TCP connection of the test's own, the test reading and writing the
// other end's descriptor at whatever pace a case wants.
#include "link.h"
#include "raw_peer.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using Session::Link;
using Session::Result;
using Session::Wire::Kind;

namespace {

// Both ends of a connection on loopback. The kernel's buffers are kept small, so that what a
// case sends is held by the link rather than by the kernel.
struct Connection
{
    int near = -1; // given to the link, which closes it
    int far = -1;

    Connection()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        const auto* any = reinterpret_cast<sockaddr*>(&address);
        far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 64 * 1024;
        ::setsockopt(far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        EXPECT_EQ(::bind(listener, any, size), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        EXPECT_EQ(::connect(far, any, size), 0);
        near = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::setsockopt(near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::close(listener);
    }
    ~Connection() { ::close(far); }

    // Takes what has arrived, at most most bytes, without waiting.
    qsizetype take(qsizetype most)
    {
        QByteArray into(most, Qt::Uninitialized);
        const ssize_t got = ::recv(far, into.data(), size_t(most), MSG_DONTWAIT);
        return got > 0 ? got : 0;
    }

    // Gives what the kernel takes of bytes from at on, without waiting; returns the new at.
    qsizetype give(const QByteArray& bytes, qsizetype at)
    {
        const ssize_t sent = ::send(far, bytes.constData() + at, size_t(bytes.size() - at),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        return at + std::max<ssize_t>(sent, 0);
    }
};

// Long enough that no case is timed out before it is done.
const Session::Timings Long{60'000, 60'000, 60'000};

struct Ends
{
    QObject owner;
    Connection connection;
    std::shared_ptr<Link> link;
    std::vector<QByteArray> frames;
    std::vector<Result> closed;

    explicit Ends(const std::function<void(Ends&, Link&, QByteArrayView)>& onFrame = {},
                  const Session::Timings& timings = Long)
    {
        link = Link::Create(
            connection.near, &owner, timings,
            [this, onFrame](Link& link, Kind, QByteArrayView body) {
                frames.push_back(body.toByteArray());
                if (onFrame)
                    onFrame(*this, link, body);
            },
            [this](Link&, Result reason) { closed.push_back(reason); });
    }
};

// A reader that takes everything that has come each time it looks, but stays a few MiB behind:
// the bytes the kernel took must not stay held behind the ones it has yet to take.
TEST(Link, WhatItHoldsForAPeerThatLagsIsWhatItOwesAndASmallConstant)
{
    Ends ends;
    const QByteArray body(64 * 1024 - Session::Wire::HeaderSize, 'x');
    const qsizetype frame = Session::Wire::HeaderSize + body.size();
    constexpr qsizetype Behind = 4 * 1024 * 1024;
    constexpr qsizetype Through = 128 * 1024 * 1024; // far more than the lag, and than the bound
    constexpr qsizetype Constant = 256 * 1024;
    qsizetype given = 0, taken = 0, mostOver = 0;
    while (taken < Through) {
        for (; given - taken < Behind; given += frame)
            ASSERT_TRUE(ends.link->send(Kind::Data, body));
        mostOver = std::max(mostOver, ends.link->held() - (given - taken));
        taken += ends.connection.take(256 * 1024);
        QCoreApplication::processEvents(); // the link writes once the kernel has room
    }
    EXPECT_LE(mostOver, Constant);

    // Caught up: nothing owed, next to nothing held.
    ASSERT_TRUE(WaitFor([&] {
        taken += ends.connection.take(256 * 1024);
        return taken == given;
    }));
    EXPECT_LE(ends.link->held(), Constant);
    EXPECT_TRUE(ends.closed.empty());
}

// A peer that sends as fast as it can and reads nothing, to a host that answers every frame (as
// the game's server relays every chat line back): it is dropped once it is owed the bound, and
// what the host held for it never went far past that.
TEST(Link, APeerThatTakesNothingIsDroppedOnceItIsOwedTheBound)
{
    qsizetype mostHeld = 0;
    Ends ends([&](Ends&, Link& link, QByteArrayView body) {
        link.send(Kind::Data, body);
        mostHeld = std::max(mostHeld, link.held());
    });
    const QByteArray frame = Frame(Kind::Data, QByteArray(32 * 1024, 'f'));
    const QByteArray flood = frame.repeated(3 * 1024); // 96 MiB, past the bound
    qsizetype given = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            given = ends.connection.give(flood, given);
            return !ends.closed.empty();
        },
        60'000));
    EXPECT_EQ(ends.closed, std::vector{Result::ConnectionLost});
    // The bound, the frame that crossed it, and the queue's blocks.
    EXPECT_LE(mostHeld, Link::MaxOwed + frame.size() + 3 * Session::Wire::FrameQueue::BlockSize);
    EXPECT_GE(qsizetype(ends.frames.size()) * frame.size(), Link::MaxOwed);
}

// A host's two peers, as the game's server has them: every frame one sends goes to both.
struct Host
{
    std::unique_ptr<Ends> flooder;
    std::unique_ptr<Ends> reader;

    explicit Host(const Session::Timings& timings = Long)
    {
        const auto relay = [this](Ends&, Link&, QByteArrayView body) {
            flooder->link->send(Kind::Data, body);
            reader->link->send(Kind::Data, body);
        };
        flooder = std::make_unique<Ends>(relay, timings);
        reader = std::make_unique<Ends>(relay, timings);
    }
};

// One peer floods and reads back its own lines as fast as they come; the other reads nothing.
// The flood is never held up: the one that reads nothing is dropped at the bound, and the
// flooder gets every line back.
TEST(Link, APeerThatTakesNothingIsDroppedAtTheBoundAndHoldsNobodyUp)
{
    Host host;
    const QByteArray frame = Frame(Kind::Data, QByteArray(32 * 1024, 'f'));
    const QByteArray flood = frame.repeated(3 * 1024); // 96 MiB, past the bound
    qsizetype given = 0, taken = 0, mostHeld = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            given = host.flooder->connection.give(flood, given);
            taken += host.flooder->connection.take(1024 * 1024);
            mostHeld = std::max(mostHeld, host.reader->link->held());
            return taken == flood.size();
        },
        60'000))
        << taken << " of " << flood.size() << " back";
    EXPECT_EQ(host.reader->closed, std::vector{Result::ConnectionLost});
    EXPECT_LE(mostHeld, Link::MaxOwed + frame.size() + 3 * Session::Wire::FrameQueue::BlockSize);
    EXPECT_TRUE(host.flooder->closed.empty());
}

// A reader far slower than a flood, behind kernel buffers so large that the host's writes to it
// wait for room for many times the silence limit: what the kernel hands on shows that it reads,
// so it is not taken for stuck before it is owed the bound; nor is the flooder, whose lines are
// all read, taken for silent.
TEST(Link, APeerThatReadsSlowlyBesideAFloodIsNotTakenForStuck)
{
    // Its receive buffer tells of its reading every 4 s; the host's send buffer takes more only
    // about every 10 s.
    const Session::Timings timings{60'000, 250, 1500};
    Host host(timings);
    const int sending = 1024 * 1024, receiving = 256 * 1024;
    ::setsockopt(host.reader->connection.near, SOL_SOCKET, SO_SNDBUF, &sending, sizeof sending);
    ::setsockopt(host.reader->connection.far, SOL_SOCKET, SO_RCVBUF, &receiving, sizeof receiving);
    for (Ends* ends : {host.flooder.get(), host.reader.get()})
        ends->link->startLiveness();
    const QByteArray frame = Frame(Kind::Data, QByteArray(32 * 1024, 'f'));
    const QByteArray flood = frame.repeated(256); // 8 MiB, far below the bound
    const QByteArray keepAlive = Frame(Kind::KeepAlive, {});
    qsizetype given = 0, readerTook = 0;
    QElapsedTimer paced;
    paced.start();
    // Twice the stuck limit at 64 KiB/s, each side keeping its connection alive.
    while (paced.elapsed() < 2 * Session::StuckLimitMs(timings.silenceMs)) {
        given = host.flooder->connection.give(flood, given);
        host.flooder->connection.take(1024 * 1024); // it reads everything it is sent
        readerTook += host.reader->connection.take(64 * 1024 * paced.elapsed() / 1000 - readerTook);
        for (Ends* ends : {host.flooder.get(), host.reader.get()}) {
            if (ends == host.reader.get() || given == flood.size()) // not inside a frame
                ends->connection.give(keepAlive, 0);
        }
        QTest::qWait(20);
    }
    EXPECT_EQ(host.reader->closed, std::vector<Result>{});
    EXPECT_EQ(host.flooder->closed, std::vector<Result>{});
    EXPECT_GT(readerTook, 0);

    // And the rest reaches it once it reads faster.
    EXPECT_TRUE(WaitFor([&] {
        readerTook += host.reader->connection.take(1024 * 1024);
        for (Ends* ends : {host.flooder.get(), host.reader.get()})
            ends->connection.give(keepAlive, 0);
        return readerTook >= flood.size();
    }));
    EXPECT_TRUE(host.reader->closed.empty());
}

// A handler that closes its link while what it sent still waits for the kernel: the frames read
// along with its own are handled by nobody, since nobody is left to act on them (the client
// would have taken them for answers to a hello it sent anew).
TEST(Link, NoFrameIsHandledAfterAHandlerClosedItsLink)
{
    Ends ends([](Ends&, Link& link, QByteArrayView) {
        link.send(Kind::Data, QByteArray(4 * 1024 * 1024, 'q')); // more than the kernel takes
        link.close();
    });
    const QByteArray three =
        Frame(Kind::Data, "one") + Frame(Kind::Data, "two") + Frame(Kind::Data, "three");
    ASSERT_EQ(ends.connection.give(three, 0), three.size());
    ASSERT_TRUE(WaitFor([&] { return !ends.frames.empty(); }));
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(ends.frames, std::vector<QByteArray>{"one"});

    // What it sent before it closed still goes out, and then the connection ends.
    qsizetype taken = 0;
    EXPECT_TRUE(WaitFor([&] {
        taken += ends.connection.take(1024 * 1024);
        return taken == Session::Wire::HeaderSize + 4 * 1024 * 1024;
    }));
    EXPECT_TRUE(WaitFor([&] { return ends.link->held() == 0; }));
    EXPECT_TRUE(ends.closed.empty()); // a link its owner closed reports nothing
}

// What a read's handlers send goes out once they have all run, in one write; sent from outside
// any handling, it waits for the loop.
TEST(Link, WhatAReadsHandlersSendGoesOutOnceTheyHaveAllRun)
{
    std::vector<qsizetype> outMeanwhile;
    Ends ends([&](Ends& ends, Link& link, QByteArrayView body) {
        link.send(Kind::Data, body);
        outMeanwhile.push_back(ends.connection.take(1024));
    });
    const QByteArray two = Frame(Kind::Data, "one") + Frame(Kind::Data, "two");
    ASSERT_EQ(ends.connection.give(two, 0), two.size());
    qsizetype taken = 0;
    ASSERT_TRUE(WaitFor([&] {
        taken += ends.connection.take(1024);
        return taken == two.size();
    }));
    EXPECT_EQ(outMeanwhile, (std::vector<qsizetype>{0, 0}));

    ASSERT_TRUE(ends.link->send(Kind::Data, "three"));
    EXPECT_EQ(ends.connection.take(1024), 0);
    EXPECT_TRUE(WaitFor([&] { return ends.connection.take(1024) > 0; }));
}

// What is not a TCP socket cannot be a link: it could not be kept from blocking, or from holding
// back small frames.
TEST(Link, ADescriptorThatIsNoTcpSocketMakesNoLinkAndIsClosed)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    QObject owner;
    EXPECT_FALSE(Link::Create(pipe[0], &owner, {}, {}, {}));
    EXPECT_EQ(::fcntl(pipe[0], F_GETFD), -1);
    ::close(pipe[1]);
}

} // namespace
