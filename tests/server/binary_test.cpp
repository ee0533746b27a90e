// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on the programs' own port, run without a display and played by two
// protocol-level clients.
#include "recorder.h"
#include "server_messages.h"
#include "server_process.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so each starts with a server process of its own
// and no players in it. When Start fails, the ASSERT in SetUp keeps the test's body from running.
class RunningServer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    ServerProcess server{QStringLiteral(VELMAR_SERVER_BINARY)};
};

} // namespace

TEST_F(RunningServer, TwoPlayersPlayAWholeGameAndChat)
{
    SessionPlayer ann, bob;
    ASSERT_TRUE(ann.join(Velmar::Port, QStringLiteral("Ann")));
    // Ann's own list and board must have arrived before Bob joins, since the expected order puts
    // them ahead of the messages his joining causes.
    ASSERT_TRUE(ann.recorder.waitFor(Event::Receive, 2));
    ASSERT_TRUE(bob.join(Velmar::Port, QStringLiteral("Bob")));

    // What Ann receives from first to last. Bob misses the first two messages, sent before he
    // came, and gets the same as she does after that.
    MessageList expected{
        PlayerListMessage({{QStringLiteral("Ann"), ann.id(), 0}}),
        BoardMessage(EmptyBoard, ann.id()),
        PlayerListMessage(
            {{QStringLiteral("Ann"), ann.id(), 0}, {QStringLiteral("Bob"), bob.id(), 1}}),
        BoardMessage(EmptyBoard, ann.id()),
    };
    // Captures the list by reference, so the counts grow with it: 4 for Ann and 2 for Bob at
    // first, 5 and 3 after the first move.
    const auto answered = [&] {
        EXPECT_TRUE(ann.recorder.waitFor(Event::Receive, int(expected.size())));
        EXPECT_TRUE(bob.recorder.waitFor(Event::Receive, int(expected.size()) - 2));
    };
    answered();

    const struct
    {
        SessionPlayer& mover;
        const char* board;
        SessionPlayer& next;
    } moves[] = {{ann, "0........", bob},
                 {bob, "0..1.....", ann},
                 {ann, "00.1.....", bob},
                 {bob, "00.11....", ann}};
    for (const auto& move : moves) {
        EXPECT_EQ(move.mover.send(MoveMessage(Cells(move.board))), Session::Result::Ok);
        expected.push_back(BoardMessage(Cells(move.board), move.next.id()));
        // Waiting after each move keeps the order certain: the players send on separate
        // connections, and nothing else would make Bob's move reach the server after Ann's.
        answered();
    }
    EXPECT_EQ(ann.send(MoveMessage(Cells("00011...."))), Session::Result::Ok);
    // The winning move, with the top row full, is not answered by its own board: the result comes
    // first, then an empty board for each player's id.
    expected.insert(expected.end(),
                    {TextMessage(Messages::PACKET_GAMEOVER, QStringLiteral("Ann won the game!")),
                     BoardMessage(EmptyBoard, ann.id()), BoardMessage(EmptyBoard, bob.id())});
    answered();
    EXPECT_EQ(bob.send(TextMessage(Messages::PACKET_CHAT, QStringLiteral("Bob:>well played"))),
              Session::Result::Ok);
    expected.push_back(TextMessage(Messages::PACKET_CHAT, QStringLiteral("Bob:>well played")));
    answered();

    EXPECT_EQ(ann.recorder.received(), expected);
    EXPECT_EQ(bob.recorder.received(), MessageList(expected.begin() + 2, expected.end()));
    EXPECT_TRUE(server.IsRunning());
}

// As systemd starts it: a box there would wait for ever where nobody can see it.
TEST(HeadlessServer, APortInUseIsToldOnOneLineOfStandardErrorAndEndsTheProgram)
{
    QTcpServer taken;
    // Tried again for up to a minute, because listening fails as long as another program still
    // holds the port.
    ASSERT_TRUE(WaitFor([&] { return taken.listen(QHostAddress::Any, Velmar::Port); }, 60'000));
    QProcess server;
    server.start(QStringLiteral(VELMAR_SERVER_BINARY),
                 {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    // A program that opened a box and waited for somebody to close it would fail here.
    ASSERT_TRUE(server.waitForFinished(10'000));
    // A normal exit with a code other than 0 tells a reported failure from a crash.
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(server.exitCode(), 0);
    // Qt may warn of the environment before it.
    const QList<QByteArray> lines = server.readAllStandardError().split('\n');
    // The message must make up a whole line on its own, but need not be the only one.
    EXPECT_TRUE(
        lines.contains("Velmar_Server: " + Session::ErrorText(Session::Result::PortInUse).toUtf8()))
        << lines.join('\n').toStdString();
}
