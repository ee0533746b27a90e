// SPDX-License-Identifier: GPL-3.0-or-later
// The real Velmar_Web on its own port, run short of file descriptors, with the real server behind
// it where a game is played.
#include "gateway_process.h"
#include "named_case.h"
#include "raw_browser.h"
#include "recorder.h"
#include "server_process.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <sys/resource.h>

namespace {

// Beyond its descriptors, accept fails on every connection that waits: the gateway pauses its
// listener instead of asking again at once, and takes connections again once it can.
TEST(GatewayBinary, RestsWhileAcceptFailsForWantOfDescriptors)
{
    GatewayProcess gateway;
    ASSERT_TRUE(gateway.start());
    const int before = gateway.openFiles();
    std::deque<RawBrowser> idle(20);
    for (RawBrowser& browser : idle)
        browser.open(WebPort, "GET / HTTP/1.1\r\n", 0);
    ASSERT_TRUE(WaitFor([&] { return gateway.openFiles() >= before + 20; }));
    // Descriptors are given out lowest first: every one below this is taken now. (Lower, and
    // poll(2) itself would refuse to watch them all.)
    ASSERT_TRUE(gateway.limitFiles(rlim_t(gateway.openFiles())));
    std::deque<RawBrowser> waiting(40);
    for (RawBrowser& browser : waiting)
        browser.open(WebPort, "GET / HTTP/1.1\r\n", 0);

    const long start = gateway.cpuTicks();
    QThread::sleep(3);
    const long spent = gateway.cpuTicks() - start;
    // Spinning, it took every tick of the three seconds (300 at 100 Hz).
    EXPECT_LT(spent, 30);
    EXPECT_TRUE(gateway.isRunning());

    idle.clear();
    waiting.clear();
    ASSERT_TRUE(gateway.limitFiles(RLIM_INFINITY));
    EXPECT_TRUE(WaitFor([&] { return gateway.serves(); }));
}

// A browser on a QWebSocket, as the page is.
struct Page
{
    QWebSocket socket{QStringLiteral("http://127.0.0.1:4080")};
    QList<QJsonObject> received;

    explicit Page(const char* name)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { received << PageMessages(text); });
        QObject::connect(&socket, &QWebSocket::connected, [this, name] {
            socket.sendTextMessage(QStringLiteral(R"({"name":"%1"})").arg(QLatin1String(name)));
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:4080/play")));
    }
    bool myTurn() const
    {
        return !received.isEmpty() && received.last().value(QStringLiteral("yourTurn")).toBool();
    }
    int boards() const
    {
        return int(std::count_if(received.begin(), received.end(), [](const QJsonObject& m) {
            return m.contains(QStringLiteral("board"));
        }));
    }
};

// Strangers name themselves until the gateway, at 64 descriptors, takes no more, and then all go
// with a reset at once: the two who play go on playing.
TEST(GatewayBinary, TwoPlayOnWhileStrangersRunItOutOfDescriptorsAndResetAtOnce)
{
    ServerProcess server(QStringLiteral(VELMAR_SERVER_BINARY));
    ASSERT_TRUE(server.Start());
    GatewayProcess gateway;
    ASSERT_TRUE(gateway.start(64));
    Page ann("Ann");
    ASSERT_TRUE(WaitFor([&] { return ann.boards() > 0; }));
    Page bob("Bob");
    ASSERT_TRUE(WaitFor([&] { return ann.myTurn() && bob.boards() > 0; }));

    std::deque<RawBrowser> strangers;
    for (int i = 0; i < 100; ++i) {
        RawBrowser& stranger = strangers.emplace_back();
        if (!stranger.upgrade(WebPort, {}, 1000))
            break;
        stranger.send(TextFrame(R"({"name":"Stranger"})"));
    }
    ASSERT_TRUE(RunQueued());
    for (RawBrowser& stranger : strangers)
        stranger.reset();
    WaitFor([&] { return !gateway.isRunning(); }, 500);
    ASSERT_TRUE(gateway.isRunning());

    const int seen = bob.boards();
    ann.socket.sendTextMessage(QStringLiteral(R"({"move":4})"));
    EXPECT_TRUE(WaitFor([&] { return bob.boards() > seen && bob.myTurn(); }));
    EXPECT_TRUE(gateway.serves());
}

// Joins and leaves go to standard error, for the journal, unless it is asked to be quiet.
TEST(GatewayBinary, NotesWhoPlaysUnlessQuiet)
{
    ServerProcess server(QStringLiteral(VELMAR_SERVER_BINARY));
    ASSERT_TRUE(server.Start());
    for (const bool quiet : {false, true}) {
        GatewayProcess gateway;
        ASSERT_TRUE(
            gateway.start(0, quiet ? QStringList{QStringLiteral("--quiet")} : QStringList{}));
        auto page = std::make_unique<Page>("Ann");
        ASSERT_TRUE(WaitFor([&] { return page->boards() > 0; }));
        page.reset();
        QByteArray noted;
        WaitFor(
            [&] {
                noted += gateway.process.readAllStandardError();
                return noted.contains("is away");
            },
            quiet ? 500 : 5000);
        if (quiet)
            EXPECT_EQ(noted, "") << noted.constData();
        else
            EXPECT_EQ(noted, "Velmar_Web: \"Ann\" joined\n"
                             "Velmar_Web: \"Ann\" is away; the seat is held for 120 s\n")
                << noted.constData();
    }
}

struct OptionCase : Cases::Named
{
    std::vector<const char*> options; // options and their values
    const char* said;
};

class BadOption : public ::testing::TestWithParam<OptionCase>
{};

TEST_P(BadOption, IsNamedAndRefused)
{
    QStringList options;
    for (const char* option : GetParam().options)
        options << QString::fromLatin1(option);
    QProcess web;
    web.start(QStringLiteral(VELMAR_WEB_BINARY), options);
    ASSERT_TRUE(web.waitForFinished());
    EXPECT_EQ(web.exitCode(), 2);
    const QByteArray said = web.readAllStandardError();
    EXPECT_TRUE(said.startsWith(QByteArray("Velmar_Web: ") + GetParam().said + '\n'))
        << said.constData();
}

INSTANTIATE_TEST_SUITE_P(
    Options, BadOption,
    ::testing::Values(OptionCase{{"AllowHostWithAPort"},
                                 {"--allow-host", "velmar.example:443"},
                                 "--allow-host needs a host name, not 'velmar.example:443'"},
                      OptionCase{{"HoldBelowNothing"},
                                 {"--hold", "-1"},
                                 "--hold must be a number of seconds from 0 to 86400, not '-1'"},
                      OptionCase{{"HoldInWords"},
                                 {"--hold", "soon"},
                                 "--hold must be a number of seconds from 0 to 86400, not 'soon'"},
                      OptionCase{{"NoSilenceAtAll"},
                                 {"--silence", "0"},
                                 "--silence must be a number of seconds from 1 to 86400, not '0'"},
                      OptionCase{{"PortOutOfRange"},
                                 {"--port", "70000"},
                                 "--port must be a port number from 1 to 65535, not '70000'"},
                      OptionCase{{"TablesAndServer"},
                                 {"--tables", "2", "--server", "10.0.0.1"},
                                 "--tables starts its own table servers: --server does not go "
                                 "with it"},
                      OptionCase{{"NoTables"},
                                 {"--tables", "0"},
                                 "--tables must be a number of tables from 1 to 65536, not '0'"},
                      OptionCase{{"ListenOnAName"},
                                 {"--listen", "localhost"},
                                 "--listen needs an IPv4 or IPv6 address, not 'localhost'"}),
    Cases::ByName);

} // namespace
