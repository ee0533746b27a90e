// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway_fixture.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "named_case.h"
#include "raw_browser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TEST_F(GatewayTest, TwoBrowsersJoinMoveAndChat)
{
    Page& ann = Enter(QStringLiteral("Ann"));
    Page& bob = Enter(QStringLiteral("Bob"));
    ASSERT_TRUE(WaitFor([&] { return ann.last().value(QStringLiteral("yourTurn")).toBool(); }));
    EXPECT_EQ(ann.received.front().value(QStringLiteral("connected")).toString(),
              QStringLiteral("**Connected to Tic-Tac-Toe server**"));

    bob.send(R"({"move":4})"); // not his turn: nothing goes to the server
    ann.send(R"({"move":4})");
    ASSERT_TRUE(WaitFor([&] { return bob.last().value(QStringLiteral("yourTurn")).toBool(); }));
    EXPECT_EQ(mdlPackets::Board, Cells("....0...."));
    bob.send(R"({"move":4})"); // taken
    bob.send(R"({"chat":"hi\nthere"})");
    ASSERT_TRUE(WaitFor([&] { return ann.has("chat"); }));
    EXPECT_EQ(ann.last().value(QStringLiteral("chat")).toString(), QStringLiteral("Bob:>hi there"));
    EXPECT_EQ(mdlPackets::Board, Cells("....0...."));
    EXPECT_FALSE(ann.closed || bob.closed);
}

// A burst that comes in one read is one message to each page, its lines in order, not one message
// a line: a message costs the page more than its bytes.
TEST_F(GatewayTest, WhatOneWakeUpSaysToAPageIsOneMessage)
{
    constexpr int Lines = 50;
    Page& ann = Enter(QStringLiteral("Ann"));
    Page& bob = Enter(QStringLiteral("Bob"));
    ASSERT_TRUE(WaitFor([&] { return ann.last().value(QStringLiteral("yourTurn")).toBool(); }));
    const int before = ann.messages;
    for (int line = 0; line < Lines; ++line)
        bob.send(QStringLiteral(R"({"chat":"%1"})").arg(line).toUtf8());
    ASSERT_TRUE(WaitFor([&] { return ann.count("chat") == Lines; }));
    QStringList lines;
    for (const QJsonObject& message : ann.received) {
        if (message.contains(u"chat"))
            lines << message.value(u"chat").toString();
    }
    for (int line = 0; line < Lines; ++line)
        EXPECT_EQ(lines[line], QStringLiteral("Bob:>%1").arg(line));
    EXPECT_LT(ann.messages - before, Lines / 2);
}

// As the server keeps it, before it goes into the hello: at a code point, and in chat lines too.
TEST_F(GatewayTest, ALongNameIsCutBeforeTheSessionSeesIt)
{
    QString name(Messages::MaxNameLength - 1, QLatin1Char('m'));
    name += QString::fromUtf8("\xF0\x9F\x98\x80 and more");
    Page& ann = Enter(name);
    ann.send(R"({"chat":"hi"})");
    ASSERT_TRUE(WaitFor([&] { return ann.has("chat"); }));
    const QString cut = name.left(Messages::MaxNameLength - 1);
    ASSERT_EQ(mdlPackets::Players.size(), 1);
    Session::PlayerInfo hello;
    ASSERT_EQ(mdlDirectPlay::ServerObject->GetClientInfo(mdlPackets::Players[0].PlayerId, hello, 0),
              Session::Result::Ok);
    // Compared whole, not printed: a failure would show hundreds of units.
    EXPECT_TRUE(hello.name == cut) << hello.name.size();
    EXPECT_TRUE(ann.last().value(QStringLiteral("chat")).toString() ==
                cut + QStringLiteral(":>hi"));
}

TEST_F(GatewayTest, AMalformedMessageClosesThatBrowserAndNothingElse)
{
    Page& ann = Enter(QStringLiteral("Ann"));
    for (const QByteArray& bad :
         {QByteArray("{move:4"), QByteArray(R"({"move":9})"), QByteArray(R"({"name":"again"})")}) {
        Page& mallory = Enter(QStringLiteral("Mallory"));
        mallory.send(bad);
        EXPECT_TRUE(WaitFor([&] { return mallory.closed; })) << bad.constData();
    }
    Page& early = Open(Origin());
    early.send(R"({"move":0})"); // before its name
    EXPECT_TRUE(WaitFor([&] { return early.closed; }));
    Page& binary = Open(Origin());
    binary.socket->sendBinaryMessage("\x01");
    EXPECT_TRUE(WaitFor([&] { return binary.closed; }));
    EXPECT_FALSE(ann.closed);
}

TEST_F(GatewayTest, RefusesTheSeventeenthWaiting)
{
    for (int i = 0; i < Gateway::Bounds{}.unseated; ++i)
        Open(Origin());
    RawBrowser late;
    ASSERT_TRUE(late.open(port, Handshake(port)));
    EXPECT_TRUE(late.received().startsWith("HTTP/1.1 503 Service Unavailable"));
    EXPECT_FALSE(pages[0]->closed);
}

#define HANDSHAKE(host, origin)                                                                    \
    "GET /play HTTP/1.1\r\nHost: " host "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"        \
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: " origin  \
    "\r\n\r\n"
// As a TLS proxy in front passes it on.
#define HANDSHAKE_BEHIND_TLS(host, origin) HANDSHAKE(host, origin "\r\nX-Forwarded-Proto: https")

struct DoorCase : Cases::Named
{
    const char* request; // %1: the gateway's port
    const char* answer;  // the start of the answer's status line
};

class Doors : public GatewayTest, public ::testing::WithParamInterface<DoorCase>
{};

// Every request is answered at once, and a WebSocket only once its head has been let through.
TEST_P(Doors, AnswerEachRequestByItsHead)
{
    const QByteArray answer = Get(Request(GetParam().request), true);
    EXPECT_EQ(answer.left(answer.indexOf('\r')), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Doors,
    ::testing::Values(
        DoorCase{{"Page"}, "GET / HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n", "HTTP/1.1 200 OK"},
        DoorCase{
            {"PageByBareLineFeeds"}, "GET / HTTP/1.1\nHost: 127.0.0.1:%1\n\n", "HTTP/1.1 200 OK"},
        DoorCase{{"PageByTheProxysName"},
                 "GET / HTTP/1.1\r\nHost: velmar.example\r\n\r\n",
                 "HTTP/1.1 200 OK"},
        DoorCase{{"PageByARebindingName"},
                 "GET / HTTP/1.1\r\nHost: evil.example:%1\r\n\r\n",
                 "HTTP/1.1 421 Misdirected Request"},
        DoorCase{{"WebSocket"},
                 HANDSHAKE("127.0.0.1:%1", "http://127.0.0.1:%1"),
                 "HTTP/1.1 101 Switching Protocols"},
        DoorCase{{"WebSocketBehindATlsProxy"},
                 HANDSHAKE_BEHIND_TLS("velmar.example", "https://velmar.example"),
                 "HTTP/1.1 101 Switching Protocols"},
        DoorCase{{"WebSocketFromAForeignOrigin"},
                 HANDSHAKE("127.0.0.1:%1", "http://elsewhere.example"),
                 "HTTP/1.1 403 Forbidden"},
        DoorCase{{"WebSocketByARebindingName"},
                 HANDSHAKE("evil.example:%1", "http://evil.example:%1"),
                 "HTTP/1.1 421 Misdirected Request"},
        DoorCase{{"WebSocketElsewhere"},
                 "GET /other HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nUpgrade: websocket\r\n\r\n",
                 "HTTP/1.1 404 Not Found"}),
    Cases::ByName);

// A third browser is told that the game is full, never that a connection was lost, and then let
// go.
TEST_F(GatewayTest, ARefusedBrowserIsToldTheGameIsFullAndClosed)
{
    Enter(QStringLiteral("Ann"));
    Enter(QStringLiteral("Bob"));
    Page& carol = Open(Origin());
    carol.send(R"({"name":"Carol"})");
    ASSERT_TRUE(WaitFor([&] { return carol.has("refused"); }));
    EXPECT_EQ(carol.with("refused").value(QStringLiteral("refused")).toString(), u"full");
    EXPECT_TRUE(WaitFor([&] { return carol.closed; }));
    EXPECT_FALSE(carol.has("lost") || carol.has("connected"));
    EXPECT_NE(journal.str().find("\"Carol\" was refused: The session is full."), std::string::npos)
        << journal.str();
}

// Behind a server that never answers a hello, every named browser stays without a seat: they
// count among those waiting as much as the unnamed do.
TEST_F(GatewayTest, BrowsersWithoutASeatAreBoundedNamedOrNot)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Gateway::Settings settings = Defaults();
    settings.serverPort = silent.serverPort();
    settings.browser.silenceMs = 20'000;
    Start(settings);
    for (int i = 0; i < Gateway::Bounds{}.unseated; ++i) {
        Page& page = Open(Origin());
        if (i % 2 == 0)
            page.send(R"({"name":"Mallory"})");
    }
    ASSERT_TRUE(RunQueued());
    Page& late = Open(Origin());
    EXPECT_TRUE(WaitFor([&] { return late.closed; }));
    EXPECT_TRUE(std::none_of(pages.begin(), pages.end() - 1,
                             [](const auto& page) { return page->closed; }));
}

// The head, and inside a frame that has not ended a second head: what follows the first head is
// the WebSocket's, and nothing answers the second.
TEST_F(GatewayTest, AConnectionIsUpgradedOnce)
{
    RawBrowser browser;
    const QByteArray second = Handshake(port);
    ASSERT_TRUE(browser.upgrade(
        port, ClientFrame(WebSocket::Opcode::Text, second, true, second.size() + 100)));
    WaitFor([&] { return browser.received().count("HTTP/1.1 101") > 1; }, 300);
    EXPECT_EQ(browser.received().count("HTTP/1.1 101"), 1);
}

// Idle connections with half a head: the newest beyond the bound goes at once, the others are
// kept, and each of those is still answered once its head is whole.
TEST_F(GatewayTest, ConnectionsOnTheirWayInAreBoundedTheNewestClosedAtOnce)
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i <= Gateway::Bounds{}.requests; ++i) {
        auto& socket = idle.emplace_back(std::make_unique<QTcpSocket>());
        socket->connectToHost(QHostAddress::LocalHost, port);
        ASSERT_TRUE(socket->waitForConnected());
        socket->write("GET / HTTP/1.1\r\n");
    }
    EXPECT_TRUE(WaitFor([&] { return idle.back()->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(std::all_of(idle.begin(), idle.end() - 1, [](const auto& socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
    QTcpSocket& first = *idle.front();
    first.write(Request("Host: localhost:%1\r\n\r\n"));
    EXPECT_TRUE(WaitFor([&] { return first.bytesAvailable() > 0; }));
    EXPECT_TRUE(first.readAll().startsWith("HTTP/1.1 200 OK"));
}

TEST_F(GatewayTest, AllConnectionsAreBounded)
{
    Gateway::Settings settings = Defaults();
    settings.bounds.sockets = 3;
    Start(settings);
    Enter(QStringLiteral("Ann"));
    Enter(QStringLiteral("Bob"));
    Page& waiting = Open(Origin());
    RawBrowser late;
    EXPECT_FALSE(late.open(port, Request("GET / HTTP/1.1\r\nHost: localhost:%1\r\n\r\n")));
    EXPECT_TRUE(late.isClosed());
    // Once one has gone there is room again.
    waiting.socket->close();
    EXPECT_TRUE(WaitFor([&] {
        return Get(Request("GET / HTTP/1.1\r\nHost: localhost:%1\r\n\r\n"))
            .startsWith("HTTP/1.1 200 OK");
    }));
}

// With the event loop held up, the kernel completes every connection the backlog has room for.
TEST_F(GatewayTest, ListensWithTheSystemsBacklog)
{
    constexpr int Connections = 200;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> connecting(Connections);
    for (pollfd& each : connecting) {
        each = {::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0), POLLOUT, 0};
        const int started =
            ::connect(each.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(started == 0 || errno == EINPROGRESS);
    }
    QThread::msleep(300);
    ASSERT_GE(::poll(connecting.data(), connecting.size(), 0), 0);
    const auto established =
        std::count_if(connecting.begin(), connecting.end(),
                      [](const pollfd& each) { return each.revents == POLLOUT; });
    for (const pollfd& each : connecting)
        ::close(each.fd);
    EXPECT_EQ(established, Connections);
}

// A page sends at most a chat line of the longest the desktop client's entry takes, each of its
// units escaped; a message longer than that closes its browser at once.
TEST_F(GatewayTest, AMessageLongerThanAPageCanSendClosesItsBrowser)
{
    Page& ann = Enter(QStringLiteral("Ann"));
    const QString longest(Messages::MaxTypedChatLength, QChar(1));
    ann.send(QJsonDocument(QJsonObject{{QStringLiteral("chat"), longest}})
                 .toJson(QJsonDocument::Compact));
    // Relayed back, it is longer than the page's log holds: the log is emptied instead.
    ASSERT_TRUE(WaitFor([&] { return ann.has("chat"); }));
    EXPECT_TRUE(ann.last().value(QStringLiteral("chat")).isNull());
    EXPECT_TRUE(ann.last().value(QStringLiteral("clear")).toBool());

    RawBrowser mallory;
    ASSERT_TRUE(mallory.upgrade(port));
    mallory.send(
        ClientFrame(WebSocket::Opcode::Text, "{\"chat\":\"", true, Browser::MaxMessageBytes + 1));
    EXPECT_TRUE(WaitFor([&] { return mallory.isClosed(); }));
    Page& eve = Enter(QStringLiteral("Eve"));
    eve.send(QJsonDocument(QJsonObject{{QStringLiteral("chat"), longest + u'x'}})
                 .toJson(QJsonDocument::Compact));
    EXPECT_TRUE(WaitFor([&] { return eve.closed; }));
    EXPECT_FALSE(ann.closed);
}

// Each holder sends most of a message in two frames and stops: what they hold all together stays
// under the bound, the newest going first.
TEST_F(GatewayTest, WhatAllBrowsersHoldOfUnfinishedMessagesIsBoundedTheNewestClosed)
{
    Gateway::Settings settings = Defaults();
    settings.bounds.unfinishedBytes = 1024 * 1024;
    Start(settings);
    Page& ann = Enter(QStringLiteral("Ann"));
    constexpr qsizetype First = 90'000;
    constexpr qsizetype Second = 95'000;
    std::deque<RawBrowser> holders(8);
    for (RawBrowser& holder : holders) {
        ASSERT_TRUE(holder.upgrade(port));
        const qint64 before = gateway->unfinishedBytes();
        holder.send(
            ClientFrame(WebSocket::Opcode::Text, "{\"chat\":\"" + QByteArray(First, 'x'), false));
        holder.send(ClientFrame(WebSocket::Opcode::Continuation, QByteArray(Second, 'x'), true,
                                Second + 1000));
        ASSERT_TRUE(WaitFor([&] {
            return holder.isClosed() || gateway->unfinishedBytes() >= before + First + Second;
        }));
    }
    constexpr int Kept = 5; // each holds its frames as they came
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(holders.begin() + Kept, holders.end(),
                           [](RawBrowser& holder) { return holder.isClosed(); });
    }));
    EXPECT_TRUE(std::none_of(holders.begin(), holders.begin() + Kept,
                             [](RawBrowser& holder) { return holder.isClosed(); }));
    EXPECT_LE(gateway->unfinishedBytes(), settings.bounds.unfinishedBytes);
    EXPECT_GE(gateway->unfinishedBytes(), Kept * (First + Second));
    ann.send(R"({"chat":"still here"})");
    EXPECT_TRUE(WaitFor([&] { return ann.has("chat"); }));
}

TEST_F(GatewayTest, DropsABrowserThatFallsSilent)
{
    // A browser answers pings by itself; this one speaks the handshake and nothing more.
    QTcpSocket mute;
    mute.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(mute.waitForConnected());
    mute.write("GET /play HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
               "Origin: " +
               Origin().toUtf8() + "\r\n\r\n");
    EXPECT_TRUE(WaitFor([&] { return mute.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

TEST_F(GatewayTest, ALostSessionSaysTheLostLineOnceAndTheGatewayGoesOn)
{
    Page& ann = Enter(QStringLiteral("Ann"));
    mdlDirectPlay::CloseServer();
    ASSERT_TRUE(WaitFor([&] { return ann.has("lost"); }));
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(
        std::count_if(ann.received.begin(), ann.received.end(),
                      [](const QJsonObject& m) { return m.contains(QStringLiteral("lost")); }),
        1);
    EXPECT_TRUE(WaitFor([&] { return ann.closed; }));
    EXPECT_TRUE(
        Get(Request("GET / HTTP/1.1\r\nHost: localhost:%1\r\n\r\n")).startsWith("HTTP/1.1 200 OK"));
}

TEST_F(GatewayTest, ServesOnlyItsOwnFilesWithItsPolicy)
{
    const QByteArray page = Get(Request("GET / HTTP/1.1\r\nHost: localhost:%1\r\n\r\n"));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(page.contains("Content-Security-Policy: default-src 'none'; script-src 'self'"));
    EXPECT_TRUE(page.contains("<!doctype html>"));
    // Its chat line takes what the desktop client's does.
    EXPECT_TRUE(
        page.contains(" maxlength=\"" + QByteArray::number(Messages::MaxTypedChatLength) + "\""));
    EXPECT_TRUE(Get(Request("GET /app.js HTTP/1.1\r\nHost: localhost:%1\r\n\r\n"))
                    .contains("text/javascript"));
    for (const char* request : {"GET /../../etc/passwd HTTP/1.1\r\nHost: localhost:%1\r\n\r\n",
                                "GET /index.html HTTP/1.1\r\nHost: localhost:%1\r\n\r\n",
                                "GET :/page/app.js HTTP/1.1\r\nHost: localhost:%1\r\n\r\n"})
        EXPECT_TRUE(Get(Request(request)).startsWith("HTTP/1.1 404")) << request;
    EXPECT_TRUE(
        Get(Request("POST / HTTP/1.1\r\nHost: localhost:%1\r\n\r\n")).startsWith("HTTP/1.1 405"));
    // A head that never ends.
    EXPECT_TRUE(Get(QByteArray(9000, 'x')).startsWith("HTTP/1.1 431"));
}

} // namespace
