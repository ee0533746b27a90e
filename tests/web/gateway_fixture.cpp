// SPDX-License-Identifier: GPL-3.0-or-later
#include "gateway_fixture.h"

#include "mdlDirectPlay.h"
#include "raw_browser.h"

#include <QJsonDocument>
#include <QTcpSocket>

// Runs a fresh gateway in front of the loopback game for each test and plays the browsers that
// talk to it. The base class sets up first, because the default settings ask the game's server for
// its port. Pages connect over WebSocket, give a name or a token, and collect the answers in
// received, which is then searched by key. Plain HTTP requests go over a bare socket to the same
// port.
void GatewayTest::SetUp()
{
    LoopbackGame::SetUp();
    Start(Defaults());
}

Gateway::Settings GatewayTest::Defaults()
{
    Gateway::Settings settings;
    settings.serverPort = mdlDirectPlay::ServerObject->Port();
    settings.browser.silenceMs = 600;
    settings.browser.pingMs = 50;
    settings.allowedHosts = {QStringLiteral("velmar.example")};
    settings.journal = &journal;
    return settings;
}

void GatewayTest::Start(const Gateway::Settings& settings)
{
    // The old gateway goes before the new one is built; assignment alone would have both alive for
    // a moment.
    gateway.reset();
    gateway = std::make_unique<Gateway>(settings);
    port = gateway->listen(0);
    ASSERT_NE(port, 0);
}

int GatewayTest::Page::count(const char* key) const
{
    return int(std::count_if(received.begin(), received.end(), [key](const QJsonObject& m) {
        return m.contains(QLatin1String(key));
    }));
}

QJsonObject GatewayTest::Page::with(const char* key) const
{
    // Searched from the back, so the latest message with the key is found; an empty object means
    // there was none.
    const auto found =
        std::find_if(received.rbegin(), received.rend(),
                     [key](const QJsonObject& m) { return m.contains(QLatin1String(key)); });
    return found == received.rend() ? QJsonObject() : *found;
}

void GatewayTest::Page::send(const char* key, const QString& value)
{
    send(QJsonDocument(QJsonObject{{QLatin1String(key), value}}).toJson(QJsonDocument::Compact));
}

GatewayTest::Page& GatewayTest::Open(const QString& origin, const QString& path)
{
    // Each page has its own allocation, so the references held by callers and by the lambdas stay
    // good when pages grows.
    Page& page = *pages.emplace_back(std::make_unique<Page>());
    page.socket = std::make_unique<QWebSocket>(origin);
    QObject::connect(page.socket.get(), &QWebSocket::textMessageReceived,
                     [&page](const QString& text) {
                         ++page.messages;
                         page.received << PageMessages(text);
                     });
    QObject::connect(page.socket.get(), &QWebSocket::disconnected, [&page] { page.closed = true; });
    page.socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    // A page that was turned away ends the wait as well; closed tells the two outcomes apart.
    EXPECT_TRUE(WaitFor(
        [&] { return page.socket->state() == QAbstractSocket::ConnectedState || page.closed; }));
    return page;
}

GatewayTest::Page& GatewayTest::Enter(const QString& name)
{
    Page& page = Open(Origin());
    page.send("name", name);
    EXPECT_TRUE(WaitFor([&] { return page.has("board"); }));
    return page;
}

GatewayTest::Page& GatewayTest::Return(const QString& token)
{
    Page& page = Open(Origin());
    page.send("resume", token);
    EXPECT_TRUE(WaitFor([&] { return page.has("resumed") || page.has("noSeat") || page.closed; }));
    return page;
}

QString GatewayTest::TokenOf(const Page& page)
{
    return page.with("connected").value(QStringLiteral("token")).toString();
}

QByteArray GatewayTest::Request(const char* text) const
{
    return QString::fromLatin1(text).arg(port).toLatin1();
}

QByteArray GatewayTest::Get(const QByteArray& request, bool headOnly)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(socket.waitForConnected());
    socket.write(request);
    QByteArray answer;
    // Ends when the gateway hangs up or, with headOnly, at the blank line after the headers. After
    // a timeout the answer is whatever had come.
    WaitFor([&] {
        answer += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState ||
               (headOnly && answer.contains("\r\n\r\n"));
    });
    return answer + socket.readAll();
}
