// SPDX-License-Identifier: GPL-3.0-or-later
// These host on the programs' own port, so ctest runs them one at a time with the binary's tests.
#include "frmMain.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "programs.h"
#include "recorder.h"
#include "server_messages.h"
#include "told.h"

#include <QCoreApplication>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The captions a window is given from now on, in order.
struct Captions
{
    explicit Captions(QWidget& window)
    {
        QObject::connect(&window, &QWidget::windowTitleChanged, &window,
                         [this](const QString& title) { seen.append(title); });
    }
    QStringList seen;
};

// A window as the program makes it, closed at the end as the user closes it.
class Startup : public ::testing::Test
{
protected:
    // Another program on the port would make Load() fail.
    void SetUp() override
    {
        ASSERT_TRUE(Programs::AwaitPortFree(Velmar::Port))
            << "port " << Velmar::Port << " stays taken";
    }
    void TearDown() override { window.close(); }

    frmMain window;
};

} // namespace

TEST_F(Startup, HostsOnThePortClearsTheBoardAndStartsTheUptime)
{
    Captions captions(window);
    ASSERT_TRUE(window.Load());

    EXPECT_EQ(captions.seen, (QStringList{QStringLiteral("Tic-Tac-Toe Server [Initializing]"),
                                          QStringLiteral("Tic-Tac-Toe Server [Server running]")}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(mdlPackets::Board, EmptyBoard);
    EXPECT_NE(mdlPackets::ServerPlayerId, 0);
    EXPECT_EQ(window.lblUptime->text(), QStringLiteral("Uptime: 00:00:00"));
    EXPECT_TRUE(
        WaitFor([this] { return window.lblUptime->text() == QStringLiteral("Uptime: 00:00:01"); }));
}

TEST_F(Startup, ClosingTheWindowEndsTheSessionForItsClients)
{
    ASSERT_TRUE(window.Load());
    Recorder ann;
    const auto client = JoinSession(Velmar::Port, QStringLiteral("Ann"), ann);
    ASSERT_TRUE(ann.waitFor(Event::Receive, 2)); // the list and the board
    EXPECT_EQ(mdlPackets::Players.size(), 1);

    window.close();
    EXPECT_TRUE(ann.waitFor(Event::TerminateSession));
    EXPECT_FALSE(mdlDirectPlay::ServerObject);
    EXPECT_FALSE(mdlDirectPlay::ServerAddress);
    EXPECT_FALSE(mdlDirectPlay::DirectXObject);
}

TEST_F(Startup, AdmitsTwoPlayersOfTheGameAndNobodyElse)
{
    ASSERT_TRUE(window.Load());
    Recorder ann, bob, third, stranger;
    const auto annClient = JoinSession(Velmar::Port, QStringLiteral("Ann"), ann);
    const auto bobClient = JoinSession(Velmar::Port, QStringLiteral("Bob"), bob);
    ASSERT_TRUE(ann.waitFor(Event::ConnectComplete) && bob.waitFor(Event::ConnectComplete));
    EXPECT_EQ(ann.events.front().result, Session::Result::Ok);
    EXPECT_EQ(bob.events.front().result, Session::Result::Ok);

    const auto thirdClient = JoinSession(Velmar::Port, QStringLiteral("Cy"), third);
    ASSERT_TRUE(third.waitFor(Event::ConnectComplete));
    EXPECT_EQ(third.events.front().result, Session::Result::SessionFull);
    const auto strangerClient =
        JoinSession(Velmar::Port, QStringLiteral("Eve"), stranger, {}, QUuid::createUuid());
    ASSERT_TRUE(stranger.waitFor(Event::ConnectComplete));
    EXPECT_EQ(stranger.events.front().result, Session::Result::ApplicationDiffers);
    EXPECT_EQ(mdlPackets::Players.size(), 2);
}

// The tests run on the offscreen platform: there the error box's text goes to standard error, as
// it does for a server started by systemd, and no box waits for somebody to close it.
TEST_F(Startup, APortInUseIsToldAndTheProgramEndsWithoutHosting)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, Velmar::Port));

    Captions captions(window);
    const BoxWatch boxes;
    bool loaded = true;
    const QByteArray told = StandardErrorOf([&] { loaded = window.Load(); });
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(boxes.seen());
    EXPECT_EQ(told, QCoreApplication::applicationName().toUtf8() + ": " +
                        Session::ErrorText(Session::Result::PortInUse).toUtf8() + "\n");
    EXPECT_EQ(captions.seen, QStringList{QStringLiteral("Tic-Tac-Toe Server [Initializing]")});
    EXPECT_EQ(mdlPackets::Board, Messages::Board{}); // never cleared
    EXPECT_FALSE(window.tmrUptime->isActive());
    EXPECT_EQ(mdlDirectPlay::ServerObject->Port(), 0);
}
