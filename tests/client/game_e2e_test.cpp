// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "server_process.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Messages;

namespace {

const QString YourTurn = Caption + QStringLiteral(" [YOUR TURN]");

// What the last board message to a protocol-level player said.
struct Told
{
    Board board{};
    qint32 next = 0;
};

std::optional<Told> LastBoard(const Recorder& player)
{
    const auto received = player.received();
    for (auto message = received.rbegin(); message != received.rend(); ++message) {
        qsizetype offset = 1;
        Told told;
        if (!message->isEmpty() && quint8(message->at(0)) == PACKET_BOARD &&
            ReadTurn(*message, told.board, told.next, offset))
            return told;
    }
    return std::nullopt;
}

Board Cells(std::initializer_list<std::pair<int, quint8>> taken)
{
    Board board = EmptyBoard;
    for (auto [cell, symbol] : taken)
        board[cell] = symbol;
    return board;
}

// The real server on the game's port, one client window of ours and one protocol-level player.
class Game : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start());
        // Pat joins first.
        pat = std::make_unique<Recorder>();
        patClient = JoinSession(Velmar::Port, QStringLiteral("Pat"), *pat);
        ASSERT_TRUE(patClient && pat->waitFor(Event::ConnectComplete));
        ASSERT_EQ(pat->events.front().result, Session::Result::Ok);
        patId = patClient->PlayerId();
    }

    void TearDown() override
    {
        if (mdlDirectPlay::ClientObject)
            form.close();
        patClient.reset();
    }

    // Ann, the window, joins second with the prompts' own host and port.
    void JoinAnn()
    {
        answerer = std::make_unique<ModalAnswerer>(
            std::vector<Answer>{AcceptShown, Typed(QStringLiteral("Ann"))});
        form.Load();
    }

    void PatMoves(const Board& board) { patClient->Send(MoveMessage(board)); }

    bool PatIsTold(const Board& board, qint32 next) const
    {
        return WaitFor([&] {
            const auto told = LastBoard(*pat);
            return told && told->board == board && told->next == next;
        });
    }

    bool WindowShows(const Board& board, const QString& caption) const
    {
        return WaitFor([&] { return mdlPackets::Board == board && form.windowTitle() == caption; });
    }

    ServerProcess server{QStringLiteral(VELMAR_SERVER_BINARY)};
    std::unique_ptr<Recorder> pat;
    std::unique_ptr<Session::Client> patClient;
    qint32 patId = 0;
    frmMain form;
    std::unique_ptr<ModalAnswerer> answerer;
};

TEST_F(Game, TwoPlayersPlayAWholeGameAndChat)
{
    JoinAnn();
    ASSERT_TRUE(WaitFor([] { return mdlPackets::Players.size() == 2; }));
    EXPECT_EQ(form.lblNames[0]->text(), QStringLiteral("Pat"));
    EXPECT_EQ(form.lblNames[1]->text(), QStringLiteral("Ann"));
    EXPECT_EQ(mdlPackets::MySymbol, 1);
    const qint32 annId = mdlPackets::MyPlayerId;

    // Pat opens; the turn goes back and forth, and each window caption follows it.
    ASSERT_TRUE(WindowShows(EmptyBoard, Caption));
    const std::pair<int, int> moves[] = {{0, 4}, {1, 8}};
    Board board = EmptyBoard;
    for (auto [patCell, annCell] : moves) {
        board[patCell] = 0;
        PatMoves(board);
        ASSERT_TRUE(WindowShows(board, YourTurn));
        QTest::mouseClick(form.cmdButton[annCell], Qt::LeftButton);
        board[annCell] = 1;
        ASSERT_TRUE(PatIsTold(board, patId));
        // The same board reaches the window on a socket of its own, perhaps a moment later.
        EXPECT_TRUE(WindowShows(board, Caption));
    }
    EXPECT_EQ(board, Cells({{0, 0}, {1, 0}, {4, 1}, {8, 1}}));
    EXPECT_EQ(IconImage(form.cmdButton[4]->icon()), form.imgBoard[1]->pixmap().toImage());

    // Pat completes the top row; Ann, who did not make the last move, opens the next game.
    board[2] = 0;
    PatMoves(board);
    ASSERT_TRUE(WindowShows(EmptyBoard, YourTurn));
    ASSERT_TRUE(PatIsTold(EmptyBoard, annId));
    for (QPushButton* button : form.cmdButton)
        EXPECT_TRUE(button->icon().isNull());

    QTest::keyClicks(form.txtSend, QStringLiteral("gg"));
    QTest::keyClick(form.txtSend, Qt::Key_Return);
    ASSERT_TRUE(pat->waitFor(Event::Receive, int(pat->received().size()) + 1));
    EXPECT_EQ(pat->received().back(), TextMessage(PACKET_CHAT, QStringLiteral("Ann:>gg")));
    patClient->Send(TextMessage(PACKET_CHAT, QStringLiteral("Pat:>thanks")));
    const QString log = QStringLiteral("**Connected to Tic-Tac-Toe server**\n"
                                       "Pat won the game!\n"
                                       "Ann:>gg\n"
                                       "Pat:>thanks\n");
    EXPECT_TRUE(WaitFor([&] { return LogText(form) == log; })) << qPrintable(LogText(form));
}

} // namespace
