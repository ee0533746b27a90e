// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"
#include "message.h"
#include "named_case.h"
#include "raw_peer.h"
#include "recorder.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Session::Result;
using Session::Wire::Kind;

namespace {

// Limits short enough for a case to wait several of them out. The waits that go with them are
// written as multiples of handshakeMs and silenceMs, so they follow when these numbers change.
const Session::Timings Short{500, 50, 300};

// A hosted session and the recorder of what it reports. The recorder is declared before the
// server, so it exists when HostSession is given it and is destroyed only after the server that
// reports to it.
struct Game
{
    Recorder host;
    std::unique_ptr<Session::Server> server;

    explicit Game(const Session::Timings& timings = {}) : server(HostSession(host, timings)) {}

    // Handed out behind a pointer, so that the recorder the client reports to keeps its address.
    // As in Game, it is declared first and so outlives the client.
    struct Member
    {
        Recorder events;
        std::unique_ptr<Session::Client> client;
    };

    // Joins and waits for the outcome.
    std::unique_ptr<Member> join(const QString& name, const Session::Timings& timings = {},
                                 const QUuid& guid = Velmar::ApplicationGuid)
    {
        auto player = std::make_unique<Member>();
        player->client = JoinSession(server->Port(), name, player->events, timings, guid);
        // EXPECT rather than ASSERT, because gtest's ASSERT can only be used where the function
        // returns nothing. A refused join completes too, so the caller gets a member either way
        // and reads the outcome from its first event.
        EXPECT_TRUE(player->client);
        EXPECT_TRUE(player->events.waitFor(Event::ConnectComplete));
        return player;
    }
};

TEST(Session, OwnPlayerIsCreatedFirstWhileHosting)
{
    Game game;
    ASSERT_TRUE(game.server);
    // The event is there as soon as hosting returns, without a turn of the loop. Other cases build
    // on this: events[0] gives them the host's own id, and a host that has seen one join counts
    // two CreatePlayer events.
    ASSERT_EQ(game.host.events.size(), 1u);
    EXPECT_EQ(game.host.events[0].type, Event::CreatePlayer);
    EXPECT_NE(game.host.events[0].playerId, 0);
    EXPECT_NE(game.server->Port(), 0);
}

TEST(Session, JoinAcceptsThenCreatesPlayerWithItsName)
{
    Game game;
    QString nameSeen;
    game.host.onEvent = [&](const Event& event) {
        // A single creation on record is the host's own; only with a second one is there a
        // newcomer to ask about.
        if (event.type != Event::CreatePlayer || game.host.count(Event::CreatePlayer) == 1)
            return;
        Session::PlayerInfo info;
        // The name can already be asked for while the CreatePlayer event is being handled.
        EXPECT_EQ(game.server->GetClientInfo(event.playerId, info), Result::Ok);
        nameSeen = info.name;
        // Sent while the join is handled: reaches the newcomer right behind its acceptance.
        qsizetype offset = 0;
        QByteArray welcome = Messages::NewMessage(offset);
        Messages::AppendString(welcome, info.name, offset);
        game.server->SendTo(Session::AllPlayers, welcome);
    };
    auto anna = game.join(QStringLiteral("Anna"));
    ASSERT_TRUE(anna->events.waitFor(Event::Receive));

    EXPECT_EQ(nameSeen, QStringLiteral("Anna"));
    // Exactly these two, in this order: the welcome was sent before the host had finished handling
    // the join, and still must not overtake the acceptance.
    ASSERT_EQ(anna->events.events.size(), 2u);
    EXPECT_EQ(anna->events.events[0].type, Event::ConnectComplete);
    EXPECT_EQ(anna->events.events[0].result, Result::Ok);
    EXPECT_EQ(anna->events.events[1].type, Event::Receive);
    const Event& created = game.host.events[1];
    EXPECT_EQ(created.playerId, anna->client->PlayerId());
    EXPECT_NE(created.playerId, game.host.events[0].playerId);

    Session::PlayerInfo info;
    // An id that was never given out is reported as such.
    EXPECT_EQ(game.server->GetClientInfo(12345, info), Result::InvalidPlayer);
}

TEST(Session, HostIsReachedOverIPv4AndIPv6AndByName)
{
    Game game;
    for (const QString& host :
         {QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("localhost")}) {
        Recorder events;
        // The host string serves twice, as the player's name and as the address to dial.
        auto client =
            JoinSession(game.server->Port(), host, events, {}, Velmar::ApplicationGuid, host);
        ASSERT_TRUE(events.waitFor(Event::ConnectComplete)) << host.toStdString();
        EXPECT_EQ(events.events[0].result, Result::Ok) << host.toStdString();
        client->Close();
        // Each round adds one player and takes it away again, so the departures due are the
        // creations less the host's own: 2 - 1 = 1 in the first round, 4 - 1 = 3 in the last.
        // Without the wait a third client could find the session full, since two fit beside the
        // host.
        ASSERT_TRUE(
            game.host.waitFor(Event::DestroyPlayer, game.host.count(Event::CreatePlayer) - 1));
    }
}

TEST(Session, SendToAllReachesEveryClientButNotTheHost)
{
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    auto ben = game.join(QStringLiteral("Ben"));
    EXPECT_EQ(game.server->SendTo(Session::AllPlayers, "all"), Result::Ok);
    EXPECT_EQ(game.server->SendTo(ben->client->PlayerId(), "ben"), Result::Ok);
    // Sending to the host's own id succeeds but comes back as no event, which the count of zero
    // below checks.
    EXPECT_EQ(game.server->SendTo(game.host.events[0].playerId, "own"), Result::Ok);
    EXPECT_EQ(game.server->SendTo(999, "nobody"), Result::InvalidPlayer);
    ASSERT_TRUE(ben->events.waitFor(Event::Receive, 2));
    // Gives a stray message the chance to arrive before the lists are compared exactly.
    ASSERT_TRUE(RunQueued());

    EXPECT_EQ(anna->events.received(), std::vector<QByteArray>{"all"});
    EXPECT_EQ(ben->events.received(), (std::vector<QByteArray>{"all", "ben"}));
    EXPECT_EQ(game.host.count(Event::Receive), 0);

    EXPECT_EQ(anna->client->Send("from anna"), Result::Ok);
    ASSERT_TRUE(game.host.waitFor(Event::Receive));
    EXPECT_EQ(game.host.events.back().data, QByteArray("from anna"));
    // The host tells senders apart by the id that comes with the message.
    EXPECT_EQ(game.host.events.back().playerId, anna->client->PlayerId());
}

TEST(Session, ManyMessagesArriveWholeAndInOrder)
{
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    constexpr int Count = 10'000;
    // The number makes each message unique, and the padding varies its length and content: 301
    // gives "301" and one byte of value 45, 9899 gives 4 + 299 = 303 bytes, and 256 is followed by
    // 256 zero bytes, so nothing on the way may treat a message as a zero-terminated string.
    const auto message = [](int i) { return QByteArray::number(i) + QByteArray(i % 300, char(i)); };
    // The loop lets no events run between the sends, so messages pile up in both directions before
    // the waits below start to drain them.
    for (int i = 0; i < Count; ++i) {
        ASSERT_EQ(anna->client->Send(message(i)), Result::Ok);
        ASSERT_EQ(game.server->SendTo(Session::AllPlayers, message(i)), Result::Ok);
    }
    ASSERT_TRUE(game.host.waitFor(Event::Receive, Count, 20000));
    ASSERT_TRUE(anna->events.waitFor(Event::Receive, Count, 20000));
    const auto atHost = game.host.received();
    const auto atAnna = anna->events.received();
    for (int i = 0; i < Count; ++i) {
        ASSERT_EQ(atHost[i], message(i)) << i;
        ASSERT_EQ(atAnna[i], message(i)) << i;
    }
    // An empty message is a message too.
    anna->client->Send({});
    // One event more than before is the only sign of an empty message, since it carries no bytes
    // to look for.
    ASSERT_TRUE(game.host.waitFor(Event::Receive, Count + 1));
    EXPECT_TRUE(game.host.events.back().data.isEmpty());
}

TEST(Session, FramesSplitIntoBytesOrPackedTogetherAreRead)
{
    Game game;
    RawPeer byBytes(game.server->Port());
    const QByteArray stream = Hello(QStringLiteral("Slow")) + Frame(Kind::Data, "one") +
                              Frame(Kind::KeepAlive) + Frame(Kind::Data, "two");
    // One send for each byte with a turn of the loop after it, so that the host can meet a frame
    // cut anywhere, in the middle of its header as well.
    for (char byte : stream) {
        byBytes.send(QByteArray(1, byte));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(game.host.waitFor(Event::Receive, 2));
    // The keep-alive between the two messages is taken in without becoming a Receive event.
    EXPECT_EQ(game.host.received(), (std::vector<QByteArray>{"one", "two"}));
    // Only the five header bytes are compared. They are the same for any integer body, and the id
    // behind them is the host's to choose.
    EXPECT_TRUE(
        byBytes.received.startsWith(Frame(Kind::Accept, Session::Wire::EncodeInt(0)).left(5)));

    RawPeer packed(game.server->Port());
    packed.send(Hello(QStringLiteral("Fast")) + Frame(Kind::Data, "three") +
                Frame(Kind::Data, "four"));
    // The recorder counts over the whole game: two messages from the first peer and two from this
    // one, which makes "four" number 3 from zero.
    ASSERT_TRUE(game.host.waitFor(Event::Receive, 4));
    EXPECT_EQ(game.host.received()[3], QByteArray("four"));
}

TEST(Session, RefusedJoinsGetTheirReason)
{
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    auto ben = game.join(QStringLiteral("Ben"));
    // The host, Anna and Ben fill the session, so Carl is the one too many.
    auto carl = game.join(QStringLiteral("Carl"));
    EXPECT_EQ(carl->events.events.at(0).result, Result::SessionFull);
    EXPECT_EQ(carl->client->Send("x"), Result::NoConnection);

    ben->client->Close();
    // Ben's place is free only once the host has noticed that he left; joining before that could
    // still be refused.
    ASSERT_TRUE(game.host.waitFor(Event::DestroyPlayer));
    auto dora = game.join(QStringLiteral("Dora")); // the freed place can be taken
    EXPECT_EQ(dora->events.events.at(0).result, Result::Ok);

    Game other;
    auto stranger = other.join(QStringLiteral("Eve"), {}, QUuid::createUuid());
    EXPECT_EQ(stranger->events.events.at(0).result, Result::ApplicationDiffers);

    RawPeer badMagic(other.server->Port());
    QByteArray hello = Hello(QStringLiteral("Old"));
    // Byte 5 is the first one behind the five-byte header, so the frame itself stays well formed
    // and only its content is wrong.
    hello[5] = 'X';
    badMagic.send(hello);
    ASSERT_TRUE(badMagic.waitClosed());
    qsizetype offset = 0;
    qint32 reason = 0;
    EXPECT_EQ(badMagic.received.left(5), Frame(Kind::Reject, Session::Wire::EncodeInt(1)).left(5));
    // The reason follows the header as an integer. The header was compared with that of a frame
    // holding 1, but any integer would have given the same five bytes.
    offset = 5;
    EXPECT_TRUE(Messages::ReadBytes(badMagic.received, reason, offset));
    EXPECT_EQ(reason, 3);
    // Neither the stranger nor the raw peer ever became a player, not even for a moment.
    EXPECT_EQ(other.host.count(Event::CreatePlayer), 1); // only the host's own
}

// Anna is the control: after each violator's connection has closed, a message to all players must
// still reach her.
TEST(Session, EachViolationClosesOnlyItsConnection)
{
    const auto cases = Violations();
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    // Taken by reference, because the case's index is worked out below from its address within the
    // vector; a copy would have no place in it.
    for (const auto& c : cases) {
        RawPeer mallory(game.server->Port());
        mallory.send(c.bytes);
        EXPECT_TRUE(mallory.waitClosed()) << c.what;
        EXPECT_EQ(game.server->SendTo(Session::AllPlayers, c.what), Result::Ok);
        // Messages add up over the cases, so the first case, at index 0, waits for one and the
        // next for two.
        EXPECT_TRUE(anna->events.waitFor(Event::Receive, int(&c - cases.data()) + 1)) << c.what;
    }
    EXPECT_EQ(anna->events.count(Event::TerminateSession), 0);
    // Accepted violators came and went; Anna is the only one left.
    EXPECT_EQ(game.host.count(Event::CreatePlayer) - game.host.count(Event::DestroyPlayer), 2);
}

TEST(Session, ClientDropsAServerThatBreaksTheProtocol)
{
    // The acceptance and a frame of an unknown kind go out in a single write, so the client may
    // read both at once. It must still report the successful join before the violation.
    const FakeHost fake([](QTcpSocket& socket, const QByteArray&) {
        socket.write(Frame(Kind::Accept, Session::Wire::EncodeInt(7)) + Frame(Kind(0x42)));
    });
    Recorder events;
    auto client = JoinSession(fake.port(), QStringLiteral("Anna"), events);
    ASSERT_TRUE(events.waitFor(Event::TerminateSession));
    EXPECT_EQ(events.events[0].result, Result::Ok);
    // The id it was given can still be asked for after the session has ended.
    EXPECT_EQ(client->PlayerId(), 7);
    EXPECT_EQ(events.events[1].result, Result::ProtocolViolation);
}

TEST(Session, SilentArrivalsAreClosedAndWaitingIsBounded)
{
    Game game(Short);
    std::vector<std::unique_ptr<RawPeer>> silent;
    silent.reserve(Session::Server::MaxWaiting);
    for (int i = 0; i < Session::Server::MaxWaiting; ++i)
        silent.push_back(std::make_unique<RawPeer>(game.server->Port()));
    // Connected, and the host's loop has been round since: it holds all of them.
    ASSERT_TRUE(WaitFor([&] {
        // These sockets connect asynchronously, so having made them does not mean that the host
        // could accept them yet.
        return std::all_of(silent.begin(), silent.end(), [](const auto& peer) {
            return peer->socket.state() == QAbstractSocket::ConnectedState;
        });
    }));
    ASSERT_TRUE(RunQueued());
    RawPeer oneTooMany(game.server->Port());
    // Half the handshake limit, 250 ms, is too early for the limit itself to have closed it, so it
    // was turned away for want of a place. This needs the peers above to be still waiting: once
    // their own limit passes, places come free.
    EXPECT_TRUE(oneTooMany.waitClosed(Short.handshakeMs / 2));
    // These are closed by the handshake limit, having never sent a hello; five times the limit
    // leaves room for a slow machine.
    for (auto& peer : silent)
        EXPECT_TRUE(peer->waitClosed(5 * Short.handshakeMs));
    EXPECT_EQ(game.host.count(Event::CreatePlayer), 1);
}

TEST(Session, KeepAlivesHoldAnIdleSessionAndSilenceEndsIt)
{
    Game game(Short);
    auto anna = game.join(QStringLiteral("Anna"), Short);
    // 1200 ms in which neither side sends a message, four times the silence that would end the
    // session. Both sides must be given the short timings, or one would send its keep-alives too
    // seldom for the other.
    QTest::qWait(4 * Short.silenceMs);
    EXPECT_EQ(anna->events.count(Event::TerminateSession), 0);
    EXPECT_EQ(game.host.count(Event::DestroyPlayer), 0);

    // A peer that joined and then fell silent is dropped by the host...
    RawPeer mute(game.server->Port());
    mute.send(Hello(QStringLiteral("Mute")));
    // The third creation, after the host's own and Anna's.
    ASSERT_TRUE(game.host.waitFor(Event::CreatePlayer, 3));
    EXPECT_TRUE(game.host.waitFor(Event::DestroyPlayer, 1, 10 * Short.silenceMs));
    // The host kept its own side alive until then: it was the peer's silence that counted, not the
    // host's.
    EXPECT_TRUE(mute.received.contains(Frame(Kind::KeepAlive)));

    // ...and a host that falls silent is dropped by its client.
    const FakeHost deaf([](QTcpSocket& socket, const QByteArray& bytes) {
        // Answers the hello and nothing else. The client's keep-alives come to this same function
        // and get no reply, so after the acceptance the client hears nothing more.
        if (bytes.startsWith(Hello(QString()).left(4)))
            socket.write(Frame(Kind::Accept, Session::Wire::EncodeInt(7)));
    });
    Recorder events;
    auto client = JoinSession(deaf.port(), QString(), events, Short);
    EXPECT_TRUE(events.waitFor(Event::TerminateSession, 1, 10 * Short.silenceMs));
    EXPECT_EQ(events.events.back().result, Result::TimedOut);
}

// The frames that come on a socket and when each came, read as soon as they come.
struct Arrivals
{
    QTcpSocket* socket;
    Session::Wire::FrameReader reader;
    std::vector<std::pair<Kind, qint64>> frames;
    // Stays -1 while the connection is open. A difference taken from it is then negative and fails
    // the lower bound, so a link that never closed is not mistaken for one that closed in time.
    qint64 closedAt = -1;

    explicit Arrivals(QTcpSocket* watched) : socket(watched)
    {
        // The lambdas hold a pointer to this object, so it must not be moved once it has been
        // made.
        QObject::connect(socket, &QTcpSocket::readyRead, [this] {
            // What arrives may end inside a frame; the reader keeps the rest until the next read
            // completes it.
            reader.append(socket->readAll());
            Kind kind;
            QByteArrayView body;
            // Takes the whole frames out until there is none left, or until the reader finds
            // something that is no frame. Only kind and time are kept, so the view of the body
            // need not outlive the next call.
            while (reader.next(kind, body) == Session::Wire::FrameReader::Status::Frame)
                frames.emplace_back(kind, Session::Now());
        });
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { closedAt = Session::Now(); });
    }

    std::vector<qint64> keepAlives() const
    {
        std::vector<qint64> at;
        for (const auto& [kind, when] : frames) {
            if (kind == Kind::KeepAlive)
                at.push_back(when);
        }
        return at;
    }
};

// Each KEEPALIVE within 5.0 to 5.3 s of the last send, which is the one before it or the first
// that came; every gap measured.
void ExpectKeepAlivesOnTime(const std::vector<qint64>& keepAlives, qint64 lastSent,
                            const char* side)
{
    // Three, at about 5, 10 and 15 s, fit before the silence limit of 20 s ends the link.
    EXPECT_EQ(keepAlives.size(), 3u) << side;
    for (const qint64 at : keepAlives) {
        EXPECT_GE(at - lastSent, 5'000) << side;
        EXPECT_LE(at - lastSent, 5'300) << side;
        // Moving the reference point on keeps small delays from adding up: arrivals at 5.1, 10.2
        // and 15.3 s are three gaps of 5.1 s, and each of them passes.
        lastSent = at;
    }
}

// With the protocol's own times rather than shortened ones: the windows are the protocol's 0.3 s,
// which the scheduling of a loaded machine must fit into; a tenth of them would not.
TEST(Session, KeepAlivesFollowTheLastSendBy5SecondsAndSilenceEndsALinkAfter20OnBothSides)
{
    // The host, and a peer of its that joins and then says nothing.
    Game game;
    QTcpSocket quiet;
    // Watching starts before the connection is made, so that no frame can come unseen.
    Arrivals atQuiet(&quiet);
    quiet.connectToHost(QHostAddress::LocalHost, game.server->Port());
    ASSERT_TRUE(quiet.waitForConnected());
    quiet.write(Hello(QStringLiteral("Quiet")));
    // Without the flush the hello could stay in the socket's own buffer until the loop runs, and
    // the time noted next would be earlier than the sending.
    quiet.flush();
    const qint64 lastHeardByHost = Session::Now();

    // A client, and a host of its that accepts it and then says nothing.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));
    std::unique_ptr<Arrivals> atMute;
    qint64 lastHeardByClient = -1;
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = mute.nextPendingConnection();
        atMute = std::make_unique<Arrivals>(socket);
        // Connected after the lambda in Arrivals. Qt calls slots in the order they were connected,
        // so the frames of this read are already in the list when it is looked at here.
        QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
            // The second condition keeps the answer to one: the list still holds a single frame if
            // the hello is followed by a read that completes none.
            if (atMute->frames.size() == 1 && lastHeardByClient < 0) { // the hello
                socket->write(Frame(Kind::Accept, Session::Wire::EncodeInt(7)));
                socket->flush();
                lastHeardByClient = Session::Now();
            }
        });
    });
    Recorder events;
    qint64 clientEndedAt = -1;
    events.onEvent = [&](const Event& event) {
        if (event.type == Event::TerminateSession)
            clientEndedAt = Session::Now();
    };
    auto client = JoinSession(mute.serverPort(), QStringLiteral("Anna"), events);

    // Past the latest end allowed, 20.3 s, by more than a second. Both links are timed in the same
    // run, and a keep-alive too many would be counted as well.
    RunFor(21'500);

    // Asserted, since front() of an empty vector is undefined.
    ASSERT_FALSE(atQuiet.frames.empty());
    ASSERT_EQ(atQuiet.frames.front().first, Kind::Accept);
    // The acceptance is the last thing the host sent before it fell idle, so the first keep-alive
    // is measured from its arrival.
    ExpectKeepAlivesOnTime(atQuiet.keepAlives(), atQuiet.frames.front().second, "host");
    EXPECT_GE(atQuiet.closedAt - lastHeardByHost, 20'000);
    EXPECT_LE(atQuiet.closedAt - lastHeardByHost, 20'300);

    ASSERT_TRUE(atMute);
    ASSERT_EQ(atMute->frames.front().first, Kind::Connect);
    // On this side the hello is the client's last send, since it has no message of its own to
    // follow it with.
    ExpectKeepAlivesOnTime(atMute->keepAlives(), atMute->frames.front().second, "client");
    EXPECT_EQ(events.events.back().result, Result::TimedOut);
    EXPECT_GE(clientEndedAt - lastHeardByClient, 20'000);
    EXPECT_LE(clientEndedAt - lastHeardByClient, 20'300);
}

TEST(Session, ClosingEndsTheSessionOnTheOtherSideOnce)
{
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    auto ben = game.join(QStringLiteral("Ben"));
    // Read before the close, so that the comparison does not depend on what a closed client
    // answers.
    const qint32 benId = ben->client->PlayerId();
    ben->client->Close();
    ASSERT_TRUE(game.host.waitFor(Event::DestroyPlayer));
    EXPECT_EQ(game.host.events.back().playerId, benId);

    game.server->Close();
    ASSERT_TRUE(anna->events.waitFor(Event::TerminateSession));
    // A second report of the same end would show up here, before the count is taken.
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(anna->events.count(Event::TerminateSession), 1);
    EXPECT_EQ(ben->events.count(Event::TerminateSession), 0); // its own close reports nothing
    EXPECT_EQ(anna->client->Send("late"), Result::NoConnection);
    // The closed host answers differently from the client that lost it: NotReady, not
    // NoConnection.
    EXPECT_EQ(game.server->SendTo(Session::AllPlayers, "late"), Result::NotReady);
}

TEST(Session, ConnectsThatCannotSucceedCompleteWithAFailure)
{
    // Listening lets the kernel choose a free port; closing again leaves a port number at which
    // nobody listens.
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost));
    const quint16 closedPort = unused.serverPort();
    unused.close();

    const struct
    {
        const char* what;
        QString host;
        quint16 port;
        Result expected;
    } cases[] = {
        {"nobody listens", QStringLiteral("127.0.0.1"), closedPort, Result::ConnectionRefused},
        {"name does not resolve", QStringLiteral("no-such-host.invalid"), 4000,
         Result::HostNotFound},
        {"a single blank", QStringLiteral(" "), 4000, Result::HostNotFound},
    };
    // The connect itself starts in each of these cases, so there is a client, and the failure
    // comes later as the result of its ConnectComplete event.
    for (const auto& c : cases) {
        Recorder events;
        auto client = JoinSession(c.port, QStringLiteral("Anna"), events, {},
                                  Velmar::ApplicationGuid, c.host);
        ASSERT_TRUE(client) << c.what;
        ASSERT_TRUE(events.waitFor(Event::ConnectComplete)) << c.what;
        EXPECT_EQ(events.events[0].result, c.expected) << c.what;
        EXPECT_EQ(client->Send("x"), Result::NoConnection) << c.what;
    }
}

struct HelloCase : Cases::Named
{
    // Added to the longest length, which the test works out from the protocol's own sizes rather
    // than from a number written down here.
    qsizetype unitsPastTheLongest;
    // What Connect returns at once, as opposed to the result that arrives with ConnectComplete.
    Result connect;
};

class HelloBound : public ::testing::TestWithParam<HelloCase>
{};

// The longest name whose hello still fits in a frame, and one unit more, which the client refuses
// before it connects rather than send a frame the host must drop as a violation.
TEST_P(HelloBound, AClientSendsOnlyAHelloThatFitsInAFrame)
{
    Game game;
    // What a message may hold less a hello with an empty name, divided by the two bytes of a
    // UTF-16 unit. The division rounds down: 101 bytes of room would give 50 units, and a 51st
    // would need 102.
    const qsizetype longest =
        (Session::MaxMessageSize - Session::Wire::ConnectSize({Velmar::ApplicationGuid, 0, {}})) /
        2;
    const QString name(longest + GetParam().unitsPastTheLongest, u'n');
    // The client is set up by hand, because JoinSession hands back only the client and this case
    // is about what Connect returns.
    Session::Root root;
    auto client = root.CreateClient();
    auto host = root.CreateAddress();
    auto device = root.CreateAddress();
    host->SetSP(Session::TcpIpProvider);
    host->AddComponent(Session::KeyPort, game.server->Port());
    host->AddComponent(Session::KeyHostname, QStringLiteral("127.0.0.1"));
    device->SetSP(Session::TcpIpProvider);
    Recorder events;
    client->RegisterMessageHandler(&events);
    client->SetClientInfo({Session::InfoName, name});
    Session::ApplicationDescription description;
    description.guid = Velmar::ApplicationGuid;
    ASSERT_EQ(client->Connect(description, *host, *device), GetParam().connect);
    if (GetParam().connect == Result::Ok) {
        ASSERT_TRUE(events.waitFor(Event::ConnectComplete, 1, 20'000));
        EXPECT_EQ(events.events.front().result, Result::Ok);
        Session::PlayerInfo info;
        EXPECT_EQ(game.server->GetClientInfo(client->PlayerId(), info), Result::Ok);
        // The name reached the host at its full length, not cut to fit.
        EXPECT_EQ(info.name.size(), name.size());
    } else {
        // An event wrongly queued by the refused connect would be delivered here, before the list
        // is checked to be empty.
        ASSERT_TRUE(RunQueued());
        EXPECT_TRUE(events.events.empty());
        // Nothing was started: a name that fits may connect at once.
        client->SetClientInfo({Session::InfoName, QStringLiteral("Anna")});
        EXPECT_EQ(client->Connect(description, *host, *device), Result::Ok);
        EXPECT_TRUE(events.waitFor(Event::ConnectComplete));
    }
}

INSTANTIATE_TEST_SUITE_P(Session, HelloBound,
                         ::testing::Values(HelloCase{{"TheLongestName"}, 0, Result::Ok},
                                           HelloCase{{"OneUnitMore"}, 1, Result::InvalidParameter}),
                         Cases::ByName);

// The acceptance of the TCP connection is not enough: without an answer to the hello the join
// itself fails, and is reported as a ConnectComplete rather than as the end of a session.
TEST(Session, ConnectWithoutAnAnswerTimesOut)
{
    const FakeHost mute; // accepts, never answers
    Recorder events;
    auto client = JoinSession(mute.port(), QStringLiteral("Anna"), events, Short);
    ASSERT_TRUE(events.waitFor(Event::ConnectComplete));
    EXPECT_EQ(events.events[0].result, Result::TimedOut);
}

TEST(Session, HostingAndAddressesReportTheirFailures)
{
    Recorder first;
    auto server = HostSession(first);
    ASSERT_TRUE(server);
    Recorder second;
    Session::Root root;
    auto other = root.CreateServer();
    auto address = root.CreateAddress();
    // The refused provider is not kept, so hosting at this address fails for want of one.
    EXPECT_EQ(address->SetSP(QStringLiteral("CLSID_DP8SP_IPX")), Result::BadServiceProvider);
    EXPECT_EQ(other->Host({1, Velmar::ApplicationGuid, 3, {}}, *address),
              Result::BadServiceProvider);
    EXPECT_EQ(address->SetSP(Session::TcpIpProvider), Result::Ok);
    // The provider is set now but the address has no port yet, which is a different failure.
    EXPECT_EQ(other->Host({1, Velmar::ApplicationGuid, 3, {}}, *address), Result::InvalidAddress);
    // A port has 16 bits, so 65535 is the highest. The refusal does not spoil the address, which
    // takes a proper port next.
    EXPECT_EQ(address->AddComponent(Session::KeyPort, 70000), Result::InvalidParameter);
    EXPECT_EQ(address->AddComponent(Session::KeyPort, server->Port()), Result::Ok);
    other->RegisterMessageHandler(&second);
    EXPECT_EQ(other->Host({1, Velmar::ApplicationGuid, 3, {}}, *address), Result::PortInUse);
    // Hosting that failed announces nothing, not even the host's own player, which a successful
    // one reports first.
    EXPECT_TRUE(second.events.empty());
}

TEST(Session, HandlersMayCloseFromInsideAnEvent)
{
    Game game;
    auto anna = game.join(QStringLiteral("Anna"));
    auto ben = game.join(QStringLiteral("Ben"));
    // Closes the server in the middle of delivering Anna's first message, with her second right
    // behind it.
    game.host.onEvent = [&](const Event& event) {
        if (event.type == Event::Receive)
            game.server->Close();
    };
    anna->events.onEvent = [&](const Event& event) {
        if (event.type == Event::TerminateSession)
            anna->client->Close();
    };
    anna->client->Send(QByteArray("a") + QByteArray(100, 'x'));
    anna->client->Send("b");
    ASSERT_TRUE(anna->events.waitFor(Event::TerminateSession));
    ASSERT_TRUE(ben->events.waitFor(Event::TerminateSession));
    // The second message was dropped with the session: after the close no further Receive reached
    // the handler.
    EXPECT_EQ(game.host.count(Event::Receive), 1);

    // A client that closes while its host's message is being delivered.
    Game again;
    auto carl = again.join(QStringLiteral("Carl"));
    carl->events.onEvent = [&](const Event& event) {
        if (event.type == Event::Receive)
            carl->client->Close();
    };
    again.server->SendTo(Session::AllPlayers, "one");
    again.server->SendTo(Session::AllPlayers, "two");
    // The host learns of the departure only after Carl's handler has closed the client, so "two"
    // had its chance to be delivered and was not.
    ASSERT_TRUE(again.host.waitFor(Event::DestroyPlayer));
    EXPECT_EQ(carl->events.count(Event::Receive), 1);
}

// A handler that waits in an event loop of its own while its message is handled, as an error box
// does, until the host has heard from another player, and records what the message held before
// and after.
struct WaitingHandler : Session::DirectPlay8Event
{
    // Must be set before the first message comes, since Receive asks it what the host has heard.
    const Recorder* host = nullptr;
    bool connected = false;
    bool hostHeardMeanwhile = false;
    // How many calls of Receive are running inside one another, and the most there ever were. More
    // than one would mean that a message was delivered while an earlier one was still being
    // handled.
    int depth = 0, deepest = 0;
    std::vector<QByteArray> before, after;

    void ConnectComplete(Result result) override { connected = result == Result::Ok; }
    void Receive(QByteArrayView data, qint32) override
    {
        deepest = std::max(deepest, ++depth);
        before.push_back(data.toByteArray());
        // Only the first message waits. The view is copied before and after the wait, so a read
        // buffer that was reused or moved meanwhile would show as a difference between the two.
        if (before.size() == 1)
            hostHeardMeanwhile = WaitFor([this] { return host->count(Event::Receive) > 0; });
        after.push_back(data.toByteArray());
        --depth;
    }
};

TEST(Session, AMessageStaysWholeWhileItsHandlerRunsAnEventLoopAndOthersRead)
{
    Game game;
    WaitingHandler handler;
    handler.host = &game.host;
    auto client = JoinSession(game.server->Port(), QStringLiteral("Anna"), handler);
    ASSERT_TRUE(WaitFor([&] { return handler.connected; }));
    RawPeer ben(game.server->Port());
    ben.send(Hello(QStringLiteral("Ben")));
    // The host itself, Anna and Ben. Ben must be a player before his message can count as one.
    ASSERT_TRUE(game.host.waitFor(Event::CreatePlayer, 3));

    // More than one read takes, so that the rest is still coming while the first is handled; and
    // meanwhile the host reads another player's long message on a link of its own.
    game.server->SendTo(client->PlayerId(), "first");
    game.server->SendTo(client->PlayerId(), QByteArray(300'000, 's'));
    // The timer fires only while a loop runs. By then the first message should be in its handler,
    // whose own loop sends Ben's message and then waits for the host to have it.
    QTimer::singleShot(50, [&] { ben.send(Frame(Kind::Data, QByteArray(300'000, 'b'))); });
    ASSERT_TRUE(WaitFor([&] { return handler.after.size() == 2; }));
    EXPECT_TRUE(handler.hostHeardMeanwhile);
    // The long message was held back until the handler of the first had returned.
    EXPECT_EQ(handler.deepest, 1);
    EXPECT_EQ(handler.before, handler.after);
    EXPECT_EQ(handler.after[0], QByteArray("first"));
    EXPECT_EQ(game.host.received().at(0), QByteArray(300'000, 'b'));
}

// Connections started without waiting; the kernel completes them and queues them for the
// listener until it accepts them.
struct Storm
{
    std::vector<int> sockets;

    // Connects on sockets that do not block, so the host's loop gets no turn between them.
    Storm(quint16 port, int count)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Out of descriptors: the storm stays smaller, which the case notices by the number of
            // its sockets.
            if (fd < 0)
                break;
            // In progress: the kernel finishes it without the host.
            [[maybe_unused]] const int started =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            sockets.push_back(fd);
        }
    }
    ~Storm()
    {
        for (int fd : sockets)
            ::close(fd);
    }

    // Those the host has accepted and closed at once, as beyond the ones that may wait.
    int closed() const
    {
        int count = 0;
        for (int fd : sockets) {
            // A host that has heard no hello sends nothing, so a socket that turns readable has
            // reached its end. Nothing is read from it, so it is counted again on later calls.
            pollfd ready{fd, POLLIN, 0};
            count += ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP));
        }
        return count;
    }
};

TEST(Session, AConnectionStormIsTakenInBatchesWithTheSeatedPlayersServedBetween)
{
    Game game;
    RawPeer ann(game.server->Port());
    ann.send(Hello(QStringLiteral("Ann")));
    ASSERT_TRUE(game.host.waitFor(Event::CreatePlayer, 2));
    constexpr int Knocking = 400;
    Storm storm(game.server->Port(), Knocking);
    ASSERT_EQ(storm.sockets.size(), size_t(Knocking));
    // A single turn, so that the host is in the middle of the storm when Ann's message is sent.
    QCoreApplication::processEvents(); // a turn of the loop: the first batch
    ann.send(Frame(Kind::Data, "mine"));
    ASSERT_TRUE(game.host.waitFor(Event::Receive));
    const int closedBeforeAnnWasServed = storm.closed();
    // Had the host accepted the whole queue in one go, all but the MaxWaiting it keeps would have
    // been closed before Ann was heard. Fewer than 200 of 400 shows that it stopped in between.
    EXPECT_LT(closedBeforeAnnWasServed, Knocking / 2);
    // And the storm is taken to its end all the same.
    EXPECT_TRUE(WaitFor([&] { return storm.closed() == Knocking - Session::Server::MaxWaiting; }))
        << storm.closed() << " closed, " << closedBeforeAnnWasServed << " before Ann's turn";
}

// A handler that runs an event loop of its own for longer than the silence limit, as a box left
// open would: an answer it sent before goes out meanwhile, keep-alives go both ways, and neither
// side takes the other for gone.
TEST(Session, AHandlerThatRunsAnEventLoopPastTheSilenceLimitKeepsItsSession)
{
    Game game(Short);
    auto anna = game.join(QStringLiteral("Anna"), Short);
    // 1200 ms against a silence limit of 300.
    const int loopMs = 4 * Short.silenceMs;

    // The host's handler, with the first message from Anna.
    bool annaHeardMeanwhile = false;
    game.host.onEvent = [&](const Event& event) {
        // Only the first message is answered and waited on; Anna's later one finds this handler
        // still in place and must pass straight through.
        if (event.type != Event::Receive || game.host.count(Event::Receive) > 1)
            return;
        game.server->SendTo(anna->client->PlayerId(), "from the host");
        QTest::qWait(loopMs);
        annaHeardMeanwhile = anna->events.count(Event::Receive) > 0;
    };
    anna->client->Send("to the host");
    // The host's handler runs inside this wait, which can go on only when the handler has
    // returned. The flag checked next is therefore set by then, and the time allowed must be
    // longer than the handler's 1200 ms.
    ASSERT_TRUE(anna->events.waitFor(Event::Receive, 1, 2 * loopMs));
    EXPECT_TRUE(annaHeardMeanwhile);

    // Anna's handler, with the host's next message.
    bool hostHeardMeanwhile = false;
    anna->events.onEvent = [&](const Event& event) {
        // The host's earlier answer was Anna's first message, so the one to act on here is her
        // second.
        if (event.type != Event::Receive || anna->events.count(Event::Receive) > 2)
            return;
        anna->client->Send("from Anna");
        QTest::qWait(loopMs);
        // "to the host" was the first message on the host's record; a second means that Anna's
        // answer left while her handler was still running.
        hostHeardMeanwhile = game.host.count(Event::Receive) > 1;
    };
    game.server->SendTo(anna->client->PlayerId(), "to Anna");
    ASSERT_TRUE(game.host.waitFor(Event::Receive, 2, 2 * loopMs));
    EXPECT_TRUE(WaitFor([&] { return anna->events.count(Event::Receive) == 2; }));
    EXPECT_TRUE(hostHeardMeanwhile);

    // Two more silence limits, so that a link wrongly judged silent during the loops has time to
    // be dropped before the counts are checked.
    QTest::qWait(2 * Short.silenceMs);
    EXPECT_EQ(game.host.count(Event::DestroyPlayer), 0);
    EXPECT_EQ(anna->events.count(Event::TerminateSession), 0);
}

TEST(Session, APeerThatStopsReadingIsDropped)
{
    Game game;
    RawPeer sleeper(game.server->Port());
    sleeper.send(Hello(QStringLiteral("Sleeper")));
    ASSERT_TRUE(game.host.waitFor(Event::CreatePlayer, 2));
    sleeper.stopReading();
    const QByteArray block(1024 * 1024, 'z');
    // At most 80 MiB for a peer that reads none of it, and the loop stops as soon as the host has
    // dropped it. The turn after each block lets the host write and notice.
    for (int i = 0; i < 80 && game.host.count(Event::DestroyPlayer) == 0; ++i) {
        game.server->SendTo(Session::AllPlayers, block);
        QCoreApplication::processEvents();
    }
    // Also catches a drop that is reported only after the last turn of the loop above.
    EXPECT_TRUE(game.host.waitFor(Event::DestroyPlayer));
}

} // namespace
