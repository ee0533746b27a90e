// The real program on the programs' own port, run without a display and played by two
// protocol-level clients.
#include "recorder.h"
#include "server_messages.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Player
{
    Recorder recorder;
    std::unique_ptr<Session::Client> client;

    qint32 id() const { return client->PlayerId(); }
    void send(const QByteArray& data)
    {
        EXPECT_EQ(client->Send(data, 0, Session::SendGuaranteed | Session::SendNoLoopback),
                  Session::Result::Ok);
    }
};

class RunningServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Nothing but the command line may tell it where to show its window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(QString::fromLatin1(name));
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(QStringLiteral(VELMAR_SERVER_BINARY),
                     {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        ASSERT_TRUE(server.waitForStarted());
    }

    void TearDown() override
    {
        server.kill();
        server.waitForFinished();
    }

    // Tries until the program has started hosting.
    void Join(Player& player, const QString& name)
    {
        for (int attempt = 0; attempt < 300 && server.state() == QProcess::Running; ++attempt) {
            player.recorder.events.clear();
            player.client = JoinSession(Velmar::Port, name, player.recorder);
            if (player.recorder.waitFor(Event::ConnectComplete) &&
                player.recorder.events.front().result == Session::Result::Ok)
                return;
            QTest::qWait(50);
        }
        FAIL() << "the server did not start hosting";
    }

    QProcess server;
};

} // namespace

TEST_F(RunningServer, TwoPlayersPlayAWholeGameAndChat)
{
    Player ann, bob;
    Join(ann, QStringLiteral("Ann"));
    ASSERT_TRUE(ann.recorder.waitFor(Event::Receive, 2));
    Join(bob, QStringLiteral("Bob"));

    Messages expected{
        PlayerListMessage({{QStringLiteral("Ann"), ann.id(), 0}}),
        BoardMessage(EmptyBoard, ann.id()),
        PlayerListMessage(
            {{QStringLiteral("Ann"), ann.id(), 0}, {QStringLiteral("Bob"), bob.id(), 1}}),
        BoardMessage(EmptyBoard, ann.id()),
    };
    const auto answered = [&] {
        EXPECT_TRUE(ann.recorder.waitFor(Event::Receive, int(expected.size())));
        EXPECT_TRUE(bob.recorder.waitFor(Event::Receive, int(expected.size()) - 2));
    };
    answered();

    const struct
    {
        Player& mover;
        const char* board;
        Player& next;
    } moves[] = {{ann, "0........", bob},
                 {bob, "0..1.....", ann},
                 {ann, "00.1.....", bob},
                 {bob, "00.11....", ann}};
    for (const auto& move : moves) {
        move.mover.send(MoveMessage(Cells(move.board)));
        expected.push_back(BoardMessage(Cells(move.board), move.next.id()));
        answered();
    }
    ann.send(MoveMessage(Cells("00011....")));
    expected.insert(expected.end(),
                    {TextMessage(PACKET_GAMEOVER, QStringLiteral("Ann won the game!")),
                     BoardMessage(EmptyBoard, ann.id()), BoardMessage(EmptyBoard, bob.id())});
    answered();
    bob.send(TextMessage(PACKET_CHAT, QStringLiteral("Bob:>well played")));
    expected.push_back(TextMessage(PACKET_CHAT, QStringLiteral("Bob:>well played")));
    answered();

    EXPECT_EQ(ann.recorder.received(), expected);
    EXPECT_EQ(bob.recorder.received(), Messages(expected.begin() + 2, expected.end()));
    EXPECT_EQ(server.state(), QProcess::Running);
}
