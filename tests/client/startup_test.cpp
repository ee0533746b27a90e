// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"
#include "named_case.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Runs the client's start, its joining of a server and the ways a session ends, with the dialogs
// answered by a prepared list. Most tests go through Load or Join of the shared fixture, then wait
// for an event at the relay or the server before they look at the log, the caption and the
// mdlDirectPlay state. Errors that end the program are checked in a child process, by its exit
// code and its standard error.
const QString Initialized = Caption + QStringLiteral(" [Initialized]");
const QString ConnectedLine = QStringLiteral("**Connected to Tic-Tac-Toe server**");
const QString LostLine = QStringLiteral(
    "*** Connection with server lost. Clicking on the buttons now will generate an error***");

using StartUp = ClientTest;

// The answers are used up in order: the empty one and the cancelled one each bring the host
// question back, the blank is accepted, and "Bob" answers the name question. That makes three host
// prompts and one name prompt.
TEST_F(StartUp, AsksForTheHostUntilTheAnswerIsNotEmptyThenForTheName)
{
    Load({Typed(QString()), Cancelled, Typed(QStringLiteral(" ")), Typed(QStringLiteral("Bob"))});
    const Shown host{QStringLiteral("Hostname required"),
                     QStringLiteral("Please enter a hostname/IP address"),
                     QStringLiteral("127.0.0.1"), Initialized, true};
    const Shown name{QStringLiteral("Playername"), QStringLiteral("Playername?"),
                     QStringLiteral("Myself"), Initialized, true};
    const std::vector<Shown> expected = {host, host, host, name};
    // The loop below indexes both lists, so a difference in length has to stop the test here.
    ASSERT_EQ(answerer->prompts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answerer->prompts[i].title, expected[i].title);
        EXPECT_EQ(answerer->prompts[i].text, expected[i].text);
        EXPECT_EQ(answerer->prompts[i].offered, expected[i].offered);
        EXPECT_EQ(answerer->prompts[i].behindCaption, expected[i].behindCaption);
        EXPECT_TRUE(answerer->prompts[i].behindVisible);
    }
    // A blank is a host name like any other.
    EXPECT_EQ(mdlDirectPlay::HostAddress->hostname(), QStringLiteral(" "));
    EXPECT_EQ(mdlDirectPlay::PlayerName, QStringLiteral("Bob"));
    EXPECT_EQ(form->windowTitle(), Initialized);
    // No player list has been received yet, and only that hands out a symbol.
    EXPECT_EQ(mdlPackets::MySymbol, mdlPackets::NoSymbol);
}

struct NameCase : Cases::Named
{
    Answer answer;
    QString expected;
};
// The fixture is already a test class, so the parameter comes in through the interface;
// TestWithParam would bring a second Test base.
class PlayerName : public ClientTest, public ::testing::WithParamInterface<NameCase>
{};

TEST_P(PlayerName, GoesToTheServerAsTheClientInfoAndTheClientJoins)
{
    Join({AcceptShown, GetParam().answer});
    EXPECT_EQ(mdlDirectPlay::PlayerName, GetParam().expected);
    Session::PlayerInfo info;
    ASSERT_EQ(server->GetClientInfo(ClientId(), info), Session::Result::Ok);
    EXPECT_EQ(info.name, GetParam().expected);
    EXPECT_EQ(LogText(*form), ConnectedLine + QLatin1Char('\n'));
    EXPECT_EQ(form->windowTitle(), Initialized);
}

// A cancelled name prompt is not repeated as the host prompt is: it gives an empty name and the
// client still joins. The last case shows that outer blanks and letters beyond ASCII arrive
// unchanged.
INSTANTIATE_TEST_SUITE_P(Answers, PlayerName,
                         ::testing::Values(NameCase{{"Default"}, AcceptShown, "Myself"},
                                           NameCase{{"Cancelled"}, Cancelled, ""},
                                           NameCase{{"Emptied"}, Typed(QString()), ""},
                                           NameCase{{"Spaced"}, Typed("  Zoë  "), "  Zoë  "}),
                         Cases::ByName);

TEST_F(StartUp, WithNoServerThereIsNoLineAndTheCaptionStays)
{
    server.reset(); // nobody listens on the port any more
    Load();
    ASSERT_TRUE(relay.waitFor(Event::ConnectComplete));
    // The assertion before this one ends the test if the connect never completed, so there is an
    // event to look at here.
    EXPECT_NE(relay.events.front().result, Session::Result::Ok);
    EXPECT_TRUE(LogText(*form).isEmpty());
    EXPECT_EQ(form->windowTitle(), Initialized);
}

TEST_F(StartUp, TheServerGoingAwayAddsTheLostLineOnceAndChangesNothingElse)
{
    Join();
    // The single entry is the client's own, and the board after it names the same id, so the turn
    // is on when the server goes. Without this the later checks would only see starting values.
    form->Receive(PlayerListMessage({{QStringLiteral("Ann"), ClientId(), 0}}), 0);
    form->Receive(BoardMessage(EmptyBoard, ClientId()), 0);
    server.reset();
    ASSERT_TRUE(relay.waitFor(Event::TerminateSession));
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(LogText(*form), ConnectedLine + QLatin1Char('\n') + LostLine + QLatin1Char('\n'));
    EXPECT_EQ(form->windowTitle(), Caption + QStringLiteral(" [YOUR TURN]"));
    EXPECT_TRUE(mdlPackets::MyTurn);
    // Losing the server does not release the client object; closing the window does, as the next
    // test shows.
    EXPECT_TRUE(mdlDirectPlay::ClientObject);
}

// The server sees the player go, while the client gets no TerminateSession. That keeps the lost
// line out of the log when the user is the one who leaves.
TEST_F(StartUp, ClosingTheWindowLeavesTheSessionWithoutALine)
{
    Join();
    form->close();
    ASSERT_TRUE(serverEvents.waitFor(Event::DestroyPlayer));
    EXPECT_EQ(relay.count(Event::TerminateSession), 0);
    EXPECT_EQ(LogText(*form), ConnectedLine + QLatin1Char('\n'));
    EXPECT_FALSE(mdlDirectPlay::ClientObject);
}

TEST(Closing, IsSafeBeforeTheSessionIsSetUpAndAgainAfterItIsClosed)
{
    frmMain form;
    form.show();
    form.close(); // before the load set anything up
    EXPECT_FALSE(mdlDirectPlay::ClientObject);
    mdlDirectPlay::DirectPlayClose();
    // Enter in the chat line with no session: the error box and the end, not a crash.
    ModalAnswerer boxes({});
    // Queued before exec starts, the send runs inside the event loop, and exec returns the failure
    // code once that loop is ended.
    QTimer::singleShot(0, [] { mdlPackets::SendChat(QStringLiteral("Myself:>hello?")); });
    EXPECT_EQ(QCoreApplication::exec(), EXIT_FAILURE);
}

// The program ends after the error box; what it showed is read from its standard error.
std::string BoxPattern(const char* title, Session::Result result)
{
    return "message box: " + std::string(title) + ": " + Session::ErrorText(result).toStdString();
}

struct LostSendCase : Cases::Named
{
    // A plain function pointer is enough because the lambdas capture nothing; the form is handed
    // in by the test.
    void (*act)(frmMain&);
    const char* title;
};
class AfterTheSessionIsLost : public ClientTest, public ::testing::WithParamInterface<LostSendCase>
{};

// The threadsafe style starts the test binary anew for the child instead of continuing from a
// fork. Cell 0 is taken on the received board, so the first click is refused even though it is the
// client's turn; the Click case then uses the free cell 4. Exit code 2 marks a session loss that
// was never reported, so it cannot pass for the expected EXIT_FAILURE.
TEST_P(AfterTheSessionIsLost, ASendShowsTheErrorAndEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Join();
            Messages::Board board = EmptyBoard;
            board[0] = 1;
            form->Receive(BoardMessage(board, 0), 0); // the own id is still 0: my turn
            server.reset();
            if (!relay.waitFor(Event::TerminateSession))
                std::exit(2);
            // A click that the guard refuses still does nothing.
            QTest::mouseClick(form->cmdButton[0], Qt::LeftButton);
            // From the running event loop, as the user does it; the box ends that loop.
            QTimer::singleShot(0, [this] { GetParam().act(*form); });
            std::exit(QCoreApplication::exec());
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        BoxPattern(GetParam().title, Session::Result::NoConnection));
}

// The title tells which send failed: a click on a cell goes through SendBoard, Return in the entry
// through SendChat.
INSTANTIATE_TEST_SUITE_P(
    Sends, AfterTheSessionIsLost,
    ::testing::Values(
        LostSendCase{{"Click"},
                     [](frmMain& form) { QTest::mouseClick(form.cmdButton[4], Qt::LeftButton); },
                     "SendBoard"},
        LostSendCase{{"Enter"},
                     [](frmMain& form) { QTest::keyClick(form.txtSend, Qt::Key_Return); },
                     "SendChat"}),
    Cases::ByName);

// Should the second connect succeed, the child would exit with 0 and the test would fail. The new
// answerer holds two more accepted answers for the prompts of that connect.
TEST_F(StartUp, AConnectRefusedAtOnceShowsTheErrorAndEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Join();
            // A second connect on a joined client is refused on the spot.
            answerer =
                std::make_unique<ModalAnswerer>(std::vector<Answer>{AcceptShown, AcceptShown});
            std::exit(mdlDirectPlay::DirectPlayConnect() ? 0 : EXIT_FAILURE);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        BoxPattern("mdlDirectPlayConnect", Session::Result::AlreadyActive));
}

} // namespace
