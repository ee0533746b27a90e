// SPDX-License-Identifier: GPL-3.0-or-later
// One link on one end of a TCP connection of the test's own, the test reading and writing the
// other end's descriptor at whatever pace a case wants.
#include "link.h"
#include "raw_peer.h"
#include "recorder.h"

#include <QCoreApplication>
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

struct Ends
{
    QObject owner;
    Connection connection;
    std::shared_ptr<Link> link;
    std::vector<QByteArray> frames;
    std::vector<Result> closed;

    explicit Ends(const std::function<void(Ends&, Link&, QByteArrayView)>& onFrame = {},
                  const Session::Timings& timings = {})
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
// the game's server relays every chat line back): once it is owed the limit, the host stops
// reading it, so that its flood cannot go on making the host owe anybody more.
TEST(Link, AHostStopsReadingAPeerThatTakesNothingOnceItIsOwedTheLimit)
{
    Ends ends([](Ends&, Link& link, QByteArrayView body) { link.send(Kind::Data, body); });
    ends.link->readOnlyWhileItsFramesAreTaken();
    const QByteArray frame = Frame(Kind::Data, QByteArray(32 * 1024, 'f'));
    const QByteArray flood = frame.repeated(1024); // 32 MiB, eight times the limit
    qsizetype given = 0;
    size_t handled = 0;
    // Until the host has handled nothing more for a while.
    for (int quiet = 0; quiet < 50 && given < flood.size(); ++quiet) {
        given = ends.connection.give(flood, given);
        QTest::qWait(5);
        if (ends.frames.size() != std::exchange(handled, ends.frames.size()))
            quiet = 0;
    }
    const qsizetype answered = qsizetype(ends.frames.size()) * frame.size();
    // The limit, what one turn of reads handles past it, and what the kernel's buffers took.
    EXPECT_LE(answered, Link::MaxOwedWhileReading + 1024 * 1024);
    EXPECT_LT(given, flood.size());

    // Once it takes what it is owed, it is read again, to the end.
    qsizetype taken = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            given = ends.connection.give(flood, given);
            taken += ends.connection.take(1024 * 1024);
            return taken == flood.size();
        },
        30'000))
        << ends.frames.size() << " frames answered";
    EXPECT_TRUE(ends.closed.empty());
}

// A host's two peers, as the game's server has them: every frame one sends goes to both.
struct Host
{
    std::unique_ptr<Ends> flooder;
    std::unique_ptr<Ends> reader;

    Host()
    {
        const auto relay = [this](Ends&, Link&, QByteArrayView body) {
            flooder->link->send(Kind::Data, body);
            reader->link->send(Kind::Data, body);
        };
        flooder = std::make_unique<Ends>(relay);
        reader = std::make_unique<Ends>(relay);
        for (Ends* ends : {flooder.get(), reader.get()})
            ends->link->readOnlyWhileItsFramesAreTaken();
    }
};

// One peer floods and reads back its own lines as fast as they come; the other reads nothing
// for now. The host stops reading the flooder before its lines make it owe the slow one more
// than the limit; once the slow one reads, the flood goes on to the end.
TEST(Link, AHostStopsReadingAPeerWhoseFramesMakeItOweAnotherOneTheLimit)
{
    Host host;
    const QByteArray frame = Frame(Kind::Data, QByteArray(32 * 1024, 'f'));
    const QByteArray flood = frame.repeated(1024); // 32 MiB, eight times the limit
    qsizetype given = 0, mostHeld = 0;
    size_t handled = 0;
    for (int quiet = 0; quiet < 50 && given < flood.size(); ++quiet) {
        given = host.flooder->connection.give(flood, given);
        host.flooder->connection.take(1024 * 1024);
        QTest::qWait(5);
        mostHeld = std::max(mostHeld, host.reader->link->held());
        if (host.flooder->frames.size() != std::exchange(handled, host.flooder->frames.size()))
            quiet = 0;
    }
    // The limit, and what one turn of reads handles past it.
    EXPECT_LE(mostHeld, Link::MaxOwedWhileReading + 1024 * 1024);
    EXPECT_LT(given, flood.size());

    qsizetype taken = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            given = host.flooder->connection.give(flood, given);
            host.flooder->connection.take(1024 * 1024);
            taken += host.reader->connection.take(1024 * 1024);
            return taken == flood.size();
        },
        30'000));
    EXPECT_TRUE(host.flooder->closed.empty());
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

// What a read's handlers defer runs once they have all run and what they sent has been written;
// deferred from outside any handling, it waits for the loop.
TEST(Link, WhatIsDeferredRunsAfterTheReadsFramesAndTheirSends)
{
    std::vector<std::vector<QByteArray>> seen; // the frames handled when each deferred call ran
    qsizetype written = 0;
    Ends ends([&](Ends& ends, Link& link, QByteArrayView body) {
        link.send(Kind::Data, body);
        Link::Defer([&] {
            seen.push_back(ends.frames);
            written += ends.connection.take(1024);
        });
    });
    const QByteArray two = Frame(Kind::Data, "one") + Frame(Kind::Data, "two");
    ASSERT_EQ(ends.connection.give(two, 0), two.size());
    ASSERT_TRUE(WaitFor([&] { return seen.size() == 2; }));
    const std::vector<QByteArray> both{"one", "two"};
    EXPECT_EQ(seen, (std::vector{both, both}));
    EXPECT_EQ(written, two.size());

    bool ran = false;
    Link::Defer([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(RunQueued());
    EXPECT_TRUE(ran);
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
