// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway.h"
#include "loopback_game.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

namespace {

// The server's own modules on an ephemeral port, the gateway in front of them on another, and
// browsers as WebSocket clients.
class GatewayTest : public LoopbackGame
{
protected:
    void SetUp() override
    {
        LoopbackGame::SetUp();
        Gateway::Settings settings;
        settings.serverPort = mdlDirectPlay::ServerObject->Port();
        settings.limits = {600, 50};
        gateway = std::make_unique<Gateway>(settings);
        port = gateway->listen(0);
        ASSERT_NE(port, 0);
    }

    struct Page
    {
        std::unique_ptr<QWebSocket> socket;
        QList<QJsonObject> received;
        bool closed = false;

        QJsonObject last() const { return received.isEmpty() ? QJsonObject() : received.last(); }
        bool has(const char* key) const
        {
            return std::any_of(received.begin(), received.end(), [key](const QJsonObject& m) {
                return m.contains(QLatin1String(key));
            });
        }
        void send(const QByteArray& json) { socket->sendTextMessage(QString::fromUtf8(json)); }
    };

    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    Page& Open(const QString& origin, const QString& path = QStringLiteral("/play"))
    {
        Page& page = *pages.emplace_back(std::make_unique<Page>());
        page.socket = std::make_unique<QWebSocket>(origin);
        QObject::connect(page.socket.get(), &QWebSocket::textMessageReceived,
                         [&page](const QString& text) {
                             page.received << QJsonDocument::fromJson(text.toUtf8()).object();
                         });
        QObject::connect(page.socket.get(), &QWebSocket::disconnected,
                         [&page] { page.closed = true; });
        page.socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
        EXPECT_TRUE(WaitFor([&] {
            return page.socket->state() == QAbstractSocket::ConnectedState || page.closed;
        }));
        return page;
    }

    Page& Enter(const QString& name)
    {
        Page& page = Open(Origin());
        page.send(QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson());
        EXPECT_TRUE(WaitFor([&] { return page.has("board"); }));
        return page;
    }

    QByteArray Get(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket.waitForConnected());
        socket.write(request);
        QByteArray answer;
        WaitFor([&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return answer + socket.readAll();
    }

    std::unique_ptr<Gateway> gateway;
    quint16 port = 0;
    std::vector<std::unique_ptr<Page>> pages;
};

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

// As the server keeps it, before it goes into the hello: at a code point, and in chat lines too.
TEST_F(GatewayTest, ALongNameIsCutBeforeTheSessionSeesIt)
{
    QString name(MaxNameLength - 1, QLatin1Char('m'));
    name += QString::fromUtf8("\xF0\x9F\x98\x80 and more");
    Page& ann = Enter(name);
    ann.send(R"({"chat":"hi"})");
    ASSERT_TRUE(WaitFor([&] { return ann.has("chat"); }));
    const QString cut = name.left(MaxNameLength - 1);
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

TEST_F(GatewayTest, RefusesAForeignOriginAnotherPathAndTheSeventeenthWaiting)
{
    EXPECT_TRUE(WaitFor(
        [&, page = &Open(QStringLiteral("http://elsewhere.example"))] { return page->closed; }));
    EXPECT_TRUE(
        WaitFor([&, page = &Open(Origin(), QStringLiteral("/other"))] { return page->closed; }));
    for (int i = 0; i < Gateway::MaxWaiting; ++i)
        Open(Origin());
    Page& late = Open(Origin());
    EXPECT_TRUE(WaitFor([&] { return late.closed; }));
    EXPECT_FALSE(pages[2]->closed);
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
    EXPECT_TRUE(Get("GET / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
}

TEST_F(GatewayTest, ServesOnlyItsOwnFilesWithItsPolicy)
{
    const QByteArray page = Get("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK"));
    EXPECT_TRUE(page.contains("Content-Security-Policy: default-src 'none'; script-src 'self'"));
    EXPECT_TRUE(page.contains("<!doctype html>"));
    EXPECT_TRUE(Get("GET /app.js HTTP/1.1\r\n\r\n").contains("text/javascript"));
    for (const QByteArray& request : {QByteArray("GET /../../etc/passwd HTTP/1.1\r\n\r\n"),
                                      QByteArray("GET /index.html HTTP/1.1\r\n\r\n"),
                                      QByteArray("GET :/page/app.js HTTP/1.1\r\n\r\n")})
        EXPECT_TRUE(Get(request).startsWith("HTTP/1.1 404")) << request.constData();
    EXPECT_TRUE(Get("POST / HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 405"));
    EXPECT_TRUE(Get(QByteArray(9000, 'x')).isEmpty()); // a head that never ends
}

} // namespace
