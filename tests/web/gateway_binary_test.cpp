// SPDX-License-Identifier: GPL-3.0-or-later
// The real Velmar_Web on its own port, run short of file descriptors, with the real server behind
// it where a game is played.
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

#include <sys/resource.h>

namespace {

constexpr quint16 WebPort = 4080;

class GatewayProcess
{
public:
    ~GatewayProcess()
    {
        process.kill();
        process.waitForFinished();
    }

    // With at most descriptors open files from its start, when given; until it serves its page.
    bool start(rlim_t descriptors = 0)
    {
        if (descriptors > 0) {
            process.setChildProcessModifier([descriptors] {
                const rlimit limit{descriptors, descriptors};
                setrlimit(RLIMIT_NOFILE, &limit);
            });
        }
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VELMAR_WEB_BINARY), {});
        return process.waitForStarted() && WaitFor([this] { return serves(); }, 10'000);
    }

    bool isRunning() const { return process.state() == QProcess::Running; }

    bool serves()
    {
        RawBrowser browser;
        return browser.open(WebPort, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", 1000) &&
               browser.received().startsWith("HTTP/1.1 200 OK");
    }

    int openFiles() const
    {
        return int(QDir(QStringLiteral("/proc/%1/fd").arg(process.processId()))
                       .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                       .size());
    }

    // Its user and system time so far, in clock ticks.
    long cpuTicks() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // After the name in parentheses: state is field 3, utime 14 and stime 15.
        const QList<QByteArray> fields = stat.readAll().split(')').last().simplified().split(' ');
        return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
    }

    // Sets the limit on its open files while it runs, under the hard limit that it started with.
    bool limitFiles(rlim_t descriptors)
    {
        rlimit limit{};
        return prlimit(pid_t(process.processId()), RLIMIT_NOFILE, nullptr, &limit) == 0 &&
               (limit.rlim_cur = std::min(descriptors, limit.rlim_max),
                prlimit(pid_t(process.processId()), RLIMIT_NOFILE, &limit, nullptr) == 0);
    }

    QProcess process;
};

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
struct Seat
{
    QWebSocket socket{QStringLiteral("http://127.0.0.1:4080")};
    QList<QJsonObject> received;

    explicit Seat(const char* name)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            received << QJsonDocument::fromJson(text.toUtf8()).object();
        });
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
    Seat ann("Ann");
    ASSERT_TRUE(WaitFor([&] { return ann.boards() > 0; }));
    Seat bob("Bob");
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

TEST(GatewayBinary, ABadAllowedHostIsNamedAndRefused)
{
    QProcess web;
    web.start(QStringLiteral(VELMAR_WEB_BINARY),
              {QStringLiteral("--allow-host"), QStringLiteral("velmar.example:443")});
    ASSERT_TRUE(web.waitForFinished());
    EXPECT_EQ(web.exitCode(), 2);
    EXPECT_TRUE(web.readAllStandardError().contains(
        "--allow-host needs a host name, not 'velmar.example:443'"));
}

} // namespace
