// SPDX-License-Identifier: GPL-3.0-or-later
// Clients that die or freeze: the server notices, and nobody else does.
#include "real_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <csignal>

namespace {

const QString Ann = QStringLiteral("Ann");
const QString Bob = QStringLiteral("Bob");
const QString Cy = QStringLiteral("Cy");

} // namespace

TEST_F(RealServer, AClientKilledMidGameCostsOnlyItsOwnPlace)
{
    SessionPlayer ann;
    Join(ann, Ann);
    QProcess& bob = StartPeer(QStringLiteral("play"), Bob);
    MessageList expected = Received(ann, 4);
    const qint32 bobId = ListedId(expected[2], 1);
    ASSERT_NE(bobId, 0);
    // Bob's process answers on the first empty cell.
    ASSERT_EQ(ann.send(MoveMessage(Cells("0........"))), Session::Result::Ok);
    expected.push_back(BoardMessage(Cells("0........"), bobId));
    expected.push_back(BoardMessage(Cells("01......."), ann.id()));
    ASSERT_EQ(Received(ann, expected.size()), expected);

    Signal(bob, SIGKILL);
    ASSERT_TRUE(bob.waitForFinished());
    // His entry and turn stay, so the server goes on passing the turn to him.
    ann.send(MoveMessage(Cells("01..0....")));
    ann.send(Chat(QStringLiteral("Ann:>still here")));
    expected.push_back(BoardMessage(Cells("01..0...."), bobId));
    expected.push_back(Chat(QStringLiteral("Ann:>still here")));
    ASSERT_EQ(Received(ann, expected.size()), expected);

    SessionPlayer cy;
    ASSERT_TRUE(JoinOnceFree(cy, Cy, 10));
    expected.push_back(PlayerListMessage({{Ann, ann.id(), 0}, {Bob, bobId, 1}, {Cy, cy.id(), 2}}));
    expected.push_back(BoardMessage(EmptyBoard, bobId));
    EXPECT_EQ(Received(ann, expected.size()), expected);
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession), 0);
}

TEST_F(RealServer, AStoppedClientIsDroppedOnceSilentForLongAndANewOneTakesItsPlace)
{
    SessionPlayer ann;
    Join(ann, Ann);
    QProcess& bob = StartPeer(QStringLiteral("play"), Bob);
    const qint32 bobId = ListedId(Received(ann, 4)[2], 1);

    Signal(bob, SIGSTOP);
    QElapsedTimer stopped;
    stopped.start();
    // Its connection stands, so its place is still taken.
    SessionPlayer cy;
    EXPECT_FALSE(cy.join(Velmar::Port, Cy));
    EXPECT_EQ(cy.recorder.events.front().result, Session::Result::SessionFull);

    ASSERT_TRUE(JoinOnceFree(cy, Cy, 40));
    // It went quiet when it stopped, and the server waits out the silence that proves it gone.
    EXPECT_GE(stopped.elapsed(), 10'000);
    const MessageList got = Received(ann, 6);
    EXPECT_EQ(got[4], PlayerListMessage({{Ann, ann.id(), 0}, {Bob, bobId, 1}, {Cy, cy.id(), 2}}));
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession), 0);
}
