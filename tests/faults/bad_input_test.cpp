// SPDX-License-Identifier: GPL-3.0-or-later
// What no well-behaved client sends: broken frames and boards that cheat.
#include "raw_peer.h"
#include "real_server.h"

TEST_F(RealServer, EachViolationOfTheWireClosesOnlyItsOwnConnection)
{
    SessionPlayer ann;
    Join(ann, QStringLiteral("Ann"));
    for (const Violation& violation : Violations()) {
        RawPeer mallory(Velmar::Port);
        mallory.send(violation.bytes);
        // At once: well before its handshake or its silence would end it.
        EXPECT_TRUE(mallory.waitClosed(5000)) << violation.what;
        const QString line = QStringLiteral("Ann:>after ") + QString::fromLatin1(violation.what);
        ann.send(Chat(line));
        EXPECT_TRUE(WaitFor([&] { return ann.recorder.received().back() == Chat(line); }))
            << violation.what;
    }
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession), 0);
    SessionPlayer bob; // the violators' places are free again
    EXPECT_TRUE(bob.join(Velmar::Port, QStringLiteral("Bob")));
}

TEST_F(RealServer, BoardsThatCheatAreIgnoredAndTheGameGoesOn)
{
    SessionPlayer ann, bob;
    Join(ann, QStringLiteral("Ann"));
    Join(bob, QStringLiteral("Bob"));
    MessageList expected = Received(ann, 4);
    ann.send(MoveMessage(Cells("0........")));
    expected.push_back(BoardMessage(Cells("0........"), bob.id()));

    for (const Cheat& cheat : Cheats) {
        SessionPlayer& cheater = cheat.fromAnn ? ann : bob;
        cheater.send(MoveMessage(Cells(cheat.board)));
        // From the cheat's own connection: an answer to the board would come before it.
        const QString line = QStringLiteral("after ") + QString::fromLatin1(cheat.what);
        cheater.send(Chat(line));
        expected.push_back(Chat(line));
        EXPECT_EQ(Received(ann, expected.size()), expected) << cheat.what;
    }
    bob.send(MoveMessage(Cells("0...1....")));
    expected.push_back(BoardMessage(Cells("0...1...."), ann.id()));
    EXPECT_EQ(Received(ann, expected.size()), expected);
    EXPECT_EQ(Received(bob, expected.size() - 2),
              MessageList(expected.begin() + 2, expected.end()));
    EXPECT_EQ(ann.recorder.count(Event::TerminateSession) +
                  bob.recorder.count(Event::TerminateSession),
              0);
}
