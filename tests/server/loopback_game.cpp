// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopback_game.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"

namespace {

// Sent by the test through the server after everything else; marks where the news ends.
const QByteArray Mark("\xEE mark");

} // namespace

void LoopbackGame::SetUp()
{
    // Set before hosting, so that the modules miss no event of the session.
    server.onEvent = [](const Event& event) {
        if (event.type == Event::CreatePlayer)
            mdlPackets::CreatePlayer(event.playerId);
        else if (event.type == Event::Receive)
            mdlPackets::Receive(event.data, event.playerId);
    };
    mdlPackets::Reset();
    mdlDirectPlay::ServerObject = HostSession(server);
    ASSERT_TRUE(mdlDirectPlay::ServerObject);
    mdlPackets::ResetBoard();
}

void LoopbackGame::TearDown()
{
    // The session reports to server, a member, so it must end before the fixture is destroyed.
    mdlDirectPlay::CloseServer();
}

LoopbackGame::Joiner& LoopbackGame::Join(const QString& name)
{
    // A deque keeps references to earlier players valid as it grows; ann and bob rely on that.
    Joiner& player = players.emplace_back();
    const int created = server.count(Event::CreatePlayer);
    player.client = JoinSession(mdlDirectPlay::ServerObject->Port(), name, player.recorder);
    EXPECT_TRUE(player.client);
    EXPECT_TRUE(player.recorder.waitFor(Event::ConnectComplete));
    EXPECT_EQ(player.recorder.events.front().result, Session::Result::Ok);
    EXPECT_TRUE(server.waitFor(Event::CreatePlayer, created + 1));
    Settle();
    return player;
}

void LoopbackGame::Leave(Joiner& player)
{
    const int destroyed = server.count(Event::DestroyPlayer);
    player.client->Close();
    // Settle would otherwise wait for a mark that a closed client never gets.
    player.connected = false;
    EXPECT_TRUE(server.waitFor(Event::DestroyPlayer, destroyed + 1));
}

void LoopbackGame::Send(Joiner& player, const QByteArray& data)
{
    const int received = server.count(Event::Receive);
    ASSERT_EQ(player.client->Send(data), Session::Result::Ok);
    EXPECT_TRUE(server.waitFor(Event::Receive, received + 1));
    Settle();
}

void LoopbackGame::Settle()
{
    // Delivery is in order, so a player with this mark has everything sent before it. Marks count
    // from each player's own join: after Ann's and then Bob's, Ann has 2 and Bob 1.
    mdlDirectPlay::ServerObject->SendTo(Session::AllPlayers, Mark);
    for (Joiner& player : players) {
        if (!player.connected)
            continue;
        ++player.marks;
        EXPECT_TRUE(WaitFor([&player] {
            const MessageList got = player.recorder.received();
            return std::count(got.begin(), got.end(), Mark) == player.marks;
        }));
    }
}

MessageList LoopbackGame::Take(Joiner& player)
{
    MessageList news;
    const MessageList got = player.recorder.received();
    // taken counts marks too: after a list, a board and a mark, Take returns two messages and
    // taken becomes 3.
    for (size_t at = player.taken; at < got.size(); ++at) {
        if (got[at] != Mark)
            news.push_back(got[at]);
    }
    player.taken = got.size();
    return news;
}

void TwoPlayers::SetUp()
{
    LoopbackGame::SetUp();
    ann = &Join(QStringLiteral("Ann"));
    bob = &Join(QStringLiteral("Bob"));
    Take(*ann);
    Take(*bob);
}

void TwoPlayers::Play(const std::vector<int>& cells)
{
    for (const int cell : cells) {
        // TurnIndex is read afresh, as Send returns once the server has handled the move. With Ann
        // to move on an empty board, Play({4, 0}) sends her 0 on cell 4, then Bob's 1 on cell 0.
        Joiner& mover = mdlPackets::TurnIndex == 0 ? *ann : *bob;
        Messages::Board move = mdlPackets::Board;
        move[cell] = mdlPackets::TurnIndex;
        Send(mover, MoveMessage(move));
    }
}
