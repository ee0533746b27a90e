// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_game.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "player.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Headless players against the server's own modules on an ephemeral port.
class HeadlessPlayers : public LoopbackGame
{
protected:
    // Joins and waits until the server's list and board have arrived.
    void Enter(Velmar::Player& player, const QString& name)
    {
        // The spy is in place before the join, so the first board cannot slip by uncounted.
        QSignalSpy boards(&player, &Velmar::Player::boardChanged);
        // True means only that the attempt has begun; a refusal comes later through the ended
        // signal, as with the third player below.
        ASSERT_TRUE(
            player.join(QStringLiteral("127.0.0.1"), mdlDirectPlay::ServerObject->Port(), name));
        ASSERT_TRUE(WaitFor([&] { return !boards.isEmpty(); }, 5000)) << name.toStdString();
    }

    // Both players have seen the last board the server sent.
    void Sync()
    {
        // Equal boards are not enough, because the turn must have arrived too. Right after Ann
        // moves neither player has the turn, so the last condition holds the wait until the server
        // has passed it to Bob.
        ASSERT_TRUE(WaitFor([&] {
            return ann.board() == mdlPackets::Board && bob.board() == mdlPackets::Board &&
                   ann.nextPlayerId() == bob.nextPlayerId() && ann.myTurn() != bob.myTurn();
        }));
    }

    // Ann enters first, which gives her symbol 0 and the opening turn. Enter waits only for the
    // joiner's own board, so Ann's longer roster is awaited separately.
    void TwoJoin()
    {
        Enter(ann, QStringLiteral("Ann"));
        Enter(bob, QStringLiteral("Bob"));
        ASSERT_TRUE(WaitFor([&] { return ann.roster().size() == 2; }));
        Sync();
    }

    Velmar::Player ann, bob;
};

TEST_F(HeadlessPlayers, LearnTheirIdsSymbolsAndTurnFromTheServer)
{
    TwoJoin();
    EXPECT_NE(ann.id(), 0);
    EXPECT_NE(bob.id(), ann.id());
    EXPECT_EQ(ann.symbol(), 0);
    EXPECT_EQ(bob.symbol(), 1);
    EXPECT_EQ(bob.roster().size(), 2);
    EXPECT_EQ(bob.roster()[0].Name, QStringLiteral("Ann"));
    EXPECT_TRUE(ann.myTurn());
    EXPECT_FALSE(bob.myTurn());
    EXPECT_EQ(ann.nextPlayerId(), ann.id());
    EXPECT_EQ(ann.board(), EmptyBoard);
}

TEST_F(HeadlessPlayers, MoveOnlyOnTheirTurnAndOnlyOntoAnEmptyCell)
{
    TwoJoin();
    EXPECT_FALSE(bob.move(0)); // not his turn
    EXPECT_FALSE(ann.move(9)); // no such cell
    EXPECT_FALSE(ann.move(-1));
    ASSERT_TRUE(ann.move(4));
    // The turn is given up as soon as the move is sent, with no wait for the server's answer.
    EXPECT_FALSE(ann.myTurn());
    EXPECT_FALSE(ann.move(5)); // the turn is gone once moved
    ASSERT_TRUE(WaitFor([&] { return bob.myTurn(); }));
    Sync();
    EXPECT_EQ(bob.board(), Cells("....0...."));
    EXPECT_FALSE(bob.move(4)); // taken
    EXPECT_TRUE(bob.move(0));
    ASSERT_TRUE(WaitFor([&] { return ann.myTurn(); }));
    // Read from the server's own board: Bob's symbol 1 in cell 0 and Ann's 0 in cell 4.
    EXPECT_EQ(mdlPackets::Board, Cells("1...0...."));
}

TEST_F(HeadlessPlayers, HearTheResultAndChat)
{
    TwoJoin();
    QSignalSpy results(&bob, &Velmar::Player::gameOver);
    QSignalSpy lines(&ann, &Velmar::Player::chatReceived);
    // Ann fills the top row with 0, 1 and 2 while Bob takes 3 and 4, so the fifth move wins.
    for (const auto& move : std::vector<std::pair<Velmar::Player*, int>>{
             {&ann, 0}, {&bob, 3}, {&ann, 1}, {&bob, 4}, {&ann, 2}}) {
        // A move made before the turn has arrived would be refused.
        ASSERT_TRUE(WaitFor([&] { return move.first->myTurn(); }));
        ASSERT_TRUE(move.first->move(move.second));
    }
    ASSERT_TRUE(WaitFor([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0][0].toString(), QStringLiteral("Ann won the game!"));

    ASSERT_TRUE(bob.chat(QStringLiteral("Bob:>well played")));
    ASSERT_TRUE(WaitFor([&] { return lines.size() == 1; }));
    EXPECT_EQ(lines[0][0].toString(), QStringLiteral("Bob:>well played"));
}

TEST_F(HeadlessPlayers, AThirdIsRefusedAndALostSessionEndsEachOnce)
{
    TwoJoin();
    Velmar::Player third;
    QSignalSpy refused(&third, &Velmar::Player::ended);
    ASSERT_TRUE(third.join(QStringLiteral("127.0.0.1"), mdlDirectPlay::ServerObject->Port(),
                           QStringLiteral("Cy")));
    ASSERT_TRUE(WaitFor([&] { return !refused.isEmpty(); }, 5000));
    EXPECT_EQ(refused[0][0].value<Session::Result>(), Session::Result::SessionFull);
    EXPECT_FALSE(third.isJoined());

    QSignalSpy annEnded(&ann, &Velmar::Player::ended);
    QSignalSpy bobEnded(&bob, &Velmar::Player::ended);
    // Bob leaves before the server closes, so the loss can only be news to Ann.
    bob.leave();
    mdlDirectPlay::CloseServer();
    ASSERT_TRUE(WaitFor([&] { return !annEnded.isEmpty(); }, 5000));
    // Gives a second ended signal that is still queued the chance to arrive before the signals are
    // counted.
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(annEnded.size(), 1);
    EXPECT_EQ(bobEnded.size(), 0); // he left: nothing more is reported
    EXPECT_FALSE(ann.isJoined());
    EXPECT_FALSE(ann.move(0));
    EXPECT_FALSE(ann.chat(QStringLiteral("Ann:>anyone?")));
}

TEST_F(HeadlessPlayers, MayLeaveFromInsideTheirOwnSignals)
{
    Enter(ann, QStringLiteral("Ann"));
    // Connected only after Ann's own entry, so that the roster change that makes her leave is the
    // one Bob's join causes.
    QObject::connect(&ann, &Velmar::Player::rosterChanged, &ann, [this] { ann.leave(); });
    Enter(bob, QStringLiteral("Bob")); // Ann hears of him, and leaves there and then
    ASSERT_TRUE(WaitFor([this] { return !ann.isJoined(); }));
    // Whatever was still queued when she left is delivered now, and must not bring the session
    // back.
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(ann.id(), 0);
}

TEST_F(HeadlessPlayers, JoiningAgainForgetsWhatTheLastSessionSaid)
{
    TwoJoin();
    ASSERT_TRUE(ann.move(4));
    ASSERT_TRUE(ann.join(QStringLiteral("127.0.0.1"), mdlDirectPlay::ServerObject->Port(),
                         QStringLiteral("Ann")));
    // Nothing is awaited after join, so these checks see what join itself has reset rather than
    // what the new session's first messages bring.
    EXPECT_TRUE(ann.roster().isEmpty());
    EXPECT_EQ(ann.symbol(), Velmar::Player::NoSymbol);
    EXPECT_EQ(ann.board(), EmptyBoard);
    EXPECT_FALSE(ann.myTurn());
}

} // namespace
