// SPDX-License-Identifier: GPL-3.0-or-later
#include "real_server.h"

#include <QTest>

#include <csignal>

// Starts the server program before each test and kills it afterwards, once the peer processes are
// gone. Tests join players of their own through Join or JoinOnceFree, start separate client
// processes with StartPeer, and compare what a player was sent through Received.
void RealServer::SetUp()
{
    ASSERT_TRUE(server.Start(Environment(), InChild()));
}

void RealServer::TearDown()
{
    for (QProcess& peer : peers) {
        peer.kill();
        peer.waitForFinished();
    }
    server.Kill();
}

void RealServer::Join(SessionPlayer& player, const QString& name)
{
    ASSERT_TRUE(player.join(Velmar::Port, name)) << name.toStdString();
    ASSERT_TRUE(player.recorder.waitFor(Event::Receive, 2)) << name.toStdString();
}

QProcess& RealServer::StartPeer(const QString& mode, const QString& name)
{
    // A deque that grows at its end leaves its elements where they are, so references handed out
    // earlier stay valid.
    QProcess& peer = peers.emplace_back();
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QStringLiteral(VELMAR_PEER_BINARY), {mode, name});
    EXPECT_TRUE(peer.waitForStarted());
    return peer;
}

void RealServer::Signal(const QProcess& process, int signal)
{
    // The process must still be running: processId() is 0 otherwise, and kill() with 0 signals the
    // caller's whole process group.
    ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
}

bool RealServer::JoinOnceFree(SessionPlayer& player, const QString& name, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (player.join(Velmar::Port, name))
            return true;
        // Any refusal other than a full session fails the test, though the tries go on.
        EXPECT_EQ(player.recorder.events.front().result, Session::Result::SessionFull);
        QTest::qWait(1000);
    }
    return false;
}

MessageList RealServer::Received(const SessionPlayer& player, size_t count, int timeoutMs)
{
    EXPECT_TRUE(player.recorder.waitFor(Event::Receive, int(count), timeoutMs))
        << "only " << player.recorder.count(Event::Receive) << " of " << count;
    return player.recorder.received();
}

bool RealServer::OpenFilesReturnTo(int count)
{
    return WaitFor([&] { return server.OpenFiles() == count; }, 10'000);
}

QByteArray Chat(const QString& line)
{
    return TextMessage(Messages::PACKET_CHAT, line);
}

qint32 ListedId(const QByteArray& list, int entry)
{
    qsizetype offset = 1; // behind the type
    QList<Messages::PlayerEntry> entries;
    Messages::ReadPlayerList(list, entries, offset);
    // An entry beyond the list gives 0, which callers take as no id.
    return entry < entries.size() ? entries[entry].PlayerId : 0;
}
