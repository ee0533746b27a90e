// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"
#include "named_case.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace Messages;

namespace {

using mdlPackets::AddChatLine;
using mdlPackets::DrawBoard;
using mdlPackets::MyTurn;
using mdlPackets::SendChat;

constexpr qint32 Me = 7;
constexpr qint32 Other = 9;

QImage Legend(const frmMain& form, int symbol)
{
    return form.imgBoard[symbol]->pixmap().toImage();
}

TEST(DrawBoard, ShowsTheLegendsPictureForEachSymbolAndNothingElse)
{
    frmMain form;
    form.cmdButton[8]->setIcon(form.imgBoard[0]->pixmap());
    form.lblNames[0]->setText(QStringLiteral("Ann"));
    mdlPackets::Board = {0, 1, EmptyCell, 2, 7, 254, 1, 0, EmptyCell};
    DrawBoard();
    for (int i : {0, 7})
        EXPECT_EQ(IconImage(form.cmdButton[i]->icon()), Legend(form, 0)) << i;
    for (int i : {1, 6})
        EXPECT_EQ(IconImage(form.cmdButton[i]->icon()), Legend(form, 1)) << i;
    // Empty cells, and values that no symbol has, show no picture.
    for (int i : {2, 3, 4, 5, 8})
        EXPECT_TRUE(form.cmdButton[i]->icon().isNull()) << i;
    // A screen reader hears what the cells show, counted from 1.
    const QString names[] = {"Cell 1: ring",  "Cell 2: cross", "Cell 3: empty",
                             "Cell 4: empty", "Cell 5: empty", "Cell 6: empty",
                             "Cell 7: cross", "Cell 8: ring",  "Cell 9: empty"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(AccessibleName(form.cmdButton[i]), names[i]);
    // Only the pictures change.
    EXPECT_FALSE(MyTurn);
    EXPECT_EQ(form.windowTitle(), Caption);
    EXPECT_EQ(form.lblNames[0]->text(), QStringLiteral("Ann"));
}

struct ThresholdCase : Cases::Named
{
    int lines;      // lines already in the log
    int lineLength; // characters in each, before its CR LF
    QString added;
    bool restarts;
};
class AddChatLineAtTheLimit : public ::testing::TestWithParam<ThresholdCase>
{};

// The log holds at most 30000 characters, CR and LF counted one each; the line that takes it past
// the limit starts the log again on its own.
TEST_P(AddChatLineAtTheLimit, KeepsTheLogOrStartsAgainWithTheNewLine)
{
    const ThresholdCase& param = GetParam();
    frmMain form;
    QString old;
    for (int i = 0; i < param.lines; ++i) {
        AddChatLine(QString(param.lineLength, QLatin1Char('x')));
        old += QString(param.lineLength, QLatin1Char('x')) + QLatin1Char('\n');
    }
    AddChatLine(param.added);
    EXPECT_EQ(LogText(form), (param.restarts ? QString() : old) + param.added + QLatin1Char('\n'));
}

// Ten characters short of 30000: a line of 8 (10 with its CR LF) fits exactly, one of 9 does not.
INSTANTIATE_TEST_SUITE_P(
    Limit, AddChatLineAtTheLimit,
    ::testing::Values(
        ThresholdCase{{"ManyLinesPlusEight"}, 2999, 8, QStringLiteral("12345678"), false},
        ThresholdCase{{"ManyLinesPlusNine"}, 2999, 8, QStringLiteral("123456789"), true},
        ThresholdCase{{"OneLinePlusEight"}, 1, 29988, QStringLiteral("12345678"), false},
        ThresholdCase{{"OneLinePlusNine"}, 1, 29988, QStringLiteral("123456789"), true},
        ThresholdCase{{"EmptyLine"}, 1, 5, QString(), false}),
    Cases::ByName);

// A line that the log could not hold even on its own goes with the rest, as it would the moment
// after; it is never laid out, for in a window on screen a line of millions of characters holds
// up the window for hours. The second is the longest that a message can carry.
TEST(AddChatLine, ALineLongerThanTheWholeLogEmptiesItAndIsNotShown)
{
    frmMain form;
    form.show();
    AddChatLine(QStringLiteral("before"));
    AddChatLine(QString(29'999, QLatin1Char('x')));
    ASSERT_EQ(LogText(form).size(), 0);
    AddChatLine(QStringLiteral("before"));
    AddChatLine(QString(8'388'605, QLatin1Char('x')));
    EXPECT_EQ(LogText(form).size(), 0);
    // With its CR LF this one fills the log exactly, and stays.
    AddChatLine(QString(29'998, QLatin1Char('x')));
    EXPECT_EQ(LogText(form), QString(29'998, QLatin1Char('x')) + QLatin1Char('\n'));
}

// A lone CR or LF in a received line is one character, though the log shows it as a line break.
TEST(AddChatLine, CountsALoneCrOrLfAsOneCharacter)
{
    frmMain form;
    AddChatLine(QStringLiteral("p\nq\rr"));         // 7 with its CR LF
    AddChatLine(QString(29'991, QLatin1Char('x'))); // 29 993: exactly 30 000 in all
    EXPECT_TRUE(LogText(form).startsWith(QStringLiteral("p\nq\nr\n"))) << LogText(form).size();
    EXPECT_EQ(mdlPackets::ChatLength, 30'000);
    AddChatLine(QString());
    EXPECT_EQ(LogText(form), QStringLiteral("\n"));
}

TEST(AddChatLine, LandsAtTheEndWhateverTheUserSelected)
{
    frmMain form;
    AddChatLine(QStringLiteral("first"));
    AddChatLine(QStringLiteral("<b>second</b>"));
    QTextCursor selection(form.txtChat->document());
    selection.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    form.txtChat->setTextCursor(selection);
    AddChatLine(QStringLiteral("third"));
    EXPECT_EQ(LogText(form), QStringLiteral("first\n<b>second</b>\nthird\n"));
}

// The panes of a client that has joined, told by the test what the server would say.
class Panes : public ClientTest
{
protected:
    // This client joined first: symbol 0.
    void JoinAsFirst() { form->Receive(PlayerListMessage({{"Ann", Me, 0}}), 0); }
    void BoardFromServer(const Board& board, qint32 next)
    {
        form->Receive(BoardMessage(board, next), 0);
    }
};

struct ClickCase : Cases::Named
{
    bool boardFirst; // false: no board message has come yet
    qint32 next;
    int taken; // a cell the board gives to symbol 1, or -1
    int cell;
};
class ClickGuard : public Panes, public ::testing::WithParamInterface<ClickCase>
{};

TEST_P(ClickGuard, RefusesTheClickWithoutAWord)
{
    const ClickCase& param = GetParam();
    Join();
    JoinAsFirst();
    Board board = EmptyBoard;
    if (param.taken >= 0)
        board[param.taken] = 1;
    if (param.boardFirst)
        BoardFromServer(board, param.next);
    const QImage before = IconImage(form->cmdButton[param.cell]->icon());
    QTest::mouseClick(form->cmdButton[param.cell], Qt::LeftButton);
    EXPECT_TRUE(SentUpToMarker().empty());
    EXPECT_EQ(IconImage(form->cmdButton[param.cell]->icon()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClickGuard,
                         ::testing::Values(ClickCase{{"TakenCell"}, true, Me, 4, 4},
                                           ClickCase{{"OtherPlayersTurn"}, true, Other, -1, 4},
                                           ClickCase{{"BeforeTheFirstBoard"}, false, 0, -1, 4}),
                         Cases::ByName);

TEST_F(Panes, ACountedClickPaintsTheCellAndSendsTheBoardThenTheTurnIsOver)
{
    Join();
    JoinAsFirst();
    BoardFromServer(EmptyBoard, Me);
    QTest::mouseClick(form->cmdButton[4], Qt::LeftButton);
    EXPECT_EQ(IconImage(form->cmdButton[4]->icon()), Legend(*form, 0));
    EXPECT_EQ(AccessibleName(form->cmdButton[4]), QStringLiteral("Cell 5: ring"));
    Board expected = EmptyBoard;
    expected[4] = 0;
    EXPECT_EQ(mdlPackets::Board, expected);
    EXPECT_FALSE(MyTurn);
    // Still the server's word until its answer.
    EXPECT_EQ(form->windowTitle(), Caption + QStringLiteral(" [YOUR TURN]"));

    QTest::mouseClick(form->cmdButton[5], Qt::LeftButton);
    EXPECT_TRUE(form->cmdButton[5]->icon().isNull());
    const auto sent = SentUpToMarker();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], MoveMessage(expected));
    EXPECT_EQ(sent[0].size(), 10);
}

TEST_F(Panes, TheServersBoardReplacesAPaintedCell)
{
    Join();
    JoinAsFirst();
    BoardFromServer(EmptyBoard, Me);
    QTest::mouseClick(form->cmdButton[0], Qt::LeftButton);
    ASSERT_FALSE(form->cmdButton[0]->icon().isNull());
    BoardFromServer(EmptyBoard, Other);
    EXPECT_TRUE(form->cmdButton[0]->icon().isNull());
}

struct CellKeyCase : Cases::Named
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool plays;
};
class CellKeys : public Panes, public ::testing::WithParamInterface<CellKeyCase>
{};

// From the chat entry, Tab wraps round to cell 3 (the centre row first), then the centre cell 4.
TEST_P(CellKeys, SpaceOrEnterOnTheFocusedCellPlaysIt)
{
    const CellKeyCase& param = GetParam();
    Join();
    JoinAsFirst();
    BoardFromServer(EmptyBoard, Me);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->txtSend->setFocus();
    QTest::keyClick(form->txtSend, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form->cmdButton[4]);
    QTest::keyClick(form->cmdButton[4], param.key, param.modifiers);
    Board played = EmptyBoard;
    played[4] = 0;
    EXPECT_EQ(SentUpToMarker(), param.plays ? std::vector<QByteArray>{MoveMessage(played)}
                                            : std::vector<QByteArray>{});
    EXPECT_EQ(AccessibleName(form->cmdButton[4]),
              param.plays ? QStringLiteral("Cell 5: ring") : QStringLiteral("Cell 5: empty"));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CellKeys,
    ::testing::Values(CellKeyCase{{"Space"}, Qt::Key_Space, {}, true},
                      CellKeyCase{{"Return"}, Qt::Key_Return, {}, true},
                      CellKeyCase{{"KeypadEnter"}, Qt::Key_Enter, Qt::KeypadModifier, true},
                      CellKeyCase{{"OtherKey"}, Qt::Key_A, {}, false},
                      CellKeyCase{{"Escape"}, Qt::Key_Escape, {}, false}),
    Cases::ByName);

struct EntryCase : Cases::Named
{
    Answer nameAnswer;
    QString typed;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::optional<QString> sent; // the line sent, if any
    QString left;                // what the entry holds afterwards
};
class ChatEntry : public ClientTest, public ::testing::WithParamInterface<EntryCase>
{};

TEST_P(ChatEntry, SendsNameArrowAndTextOnEnter)
{
    const EntryCase& param = GetParam();
    Join({AcceptShown, param.nameAnswer});
    QTest::keyClicks(form->txtSend, param.typed);
    QTest::keyClick(form->txtSend, param.key, param.modifiers);
    std::vector<QByteArray> expected;
    if (param.sent)
        expected.push_back(TextMessage(PACKET_CHAT, *param.sent));
    EXPECT_EQ(SentUpToMarker(), expected);
    EXPECT_EQ(form->txtSend->text(), param.left);
    // The log shows the line only when the server sends it back.
    EXPECT_EQ(LogText(*form), QStringLiteral("**Connected to Tic-Tac-Toe server**\n"));
}

const Answer Ann = Typed(QStringLiteral("Ann"));

INSTANTIATE_TEST_SUITE_P(
    Keys, ChatEntry,
    ::testing::Values(
        EntryCase{{"Return"}, Ann, "hello", Qt::Key_Return, {}, "Ann:>hello", ""},
        EntryCase{
            {"KeypadEnter"}, Ann, "hello", Qt::Key_Enter, Qt::KeypadModifier, "Ann:>hello", ""},
        EntryCase{
            {"ShiftReturn"}, Ann, "hello", Qt::Key_Return, Qt::ShiftModifier, "Ann:>hello", ""},
        EntryCase{{"ControlReturn"}, Ann, "hi", Qt::Key_Return, Qt::ControlModifier, "Ann:>hi", ""},
        EntryCase{{"OtherKey"}, Ann, "hello", Qt::Key_A, {}, std::nullopt, "helloa"},
        EntryCase{{"EmptyEntry"}, Ann, "", Qt::Key_Return, {}, "Ann:>", ""},
        EntryCase{{"EmptyName"}, Cancelled, "hi", Qt::Key_Return, {}, ":>hi", ""}),
    Cases::ByName);

TEST_F(Panes, SendChatSendsAnyTextButAnEmptyOne)
{
    Join();
    SendChat(QString());
    SendChat(QStringLiteral("x"));
    EXPECT_EQ(SentUpToMarker(), std::vector<QByteArray>{TextMessage(PACKET_CHAT, "x")});
}

// Pasted text may hold line breaks: each goes as one space, so that the line stays one line.
TEST_F(Panes, ThePastedLineBreaksOfAChatLineBecomeSpaces)
{
    Join({AcceptShown, Typed(QStringLiteral("Ann"))});
    form->txtSend->setText(QStringLiteral("a\r\nb\nc\rd\u2028e\u2029f\u0085g"));
    QTest::keyClick(form->txtSend, Qt::Key_Return);
    EXPECT_EQ(SentUpToMarker(),
              std::vector<QByteArray>{TextMessage(PACKET_CHAT, "Ann:>a b c d e f g")});
}

TEST(Names, ShowTheWholeNameAsPlainTextInTheirTooltip)
{
    frmMain form;
    const QString name = QStringLiteral("<b>A name far too long for its label</b>");
    mdlPackets::ShowName(0, name);
    // Rich text, so shown as the escaped name says: the tags as written.
    QTextDocument shown;
    shown.setHtml(form.lblNames[0]->toolTip());
    EXPECT_EQ(shown.toPlainText(), name);
    mdlPackets::ShowName(1, QString());
    EXPECT_TRUE(form.lblNames[1]->toolTip().isEmpty());
}

TEST(Shortcuts, ControlQAndControlWCloseTheWindow)
{
    for (const Qt::Key key : {Qt::Key_Q, Qt::Key_W}) {
        frmMain form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        form.txtSend->setFocus();
        QTest::keyClick(&form, key, Qt::ControlModifier);
        EXPECT_FALSE(form.isVisible()) << key;
    }
}

TEST_F(Panes, AListOfThreeOrMoreEntriesSaysOnceThatTheServerMustBeRestarted)
{
    Join();
    const PlayerEntry ann{QStringLiteral("Ann"), Me, 0}, bob{QStringLiteral("Bob"), Other, 1},
        cy{QStringLiteral("Cy"), 13, 2};
    form->Receive(PlayerListMessage({ann, bob}), 0);
    form->Receive(PlayerListMessage({ann, bob, cy}), 0);
    form->Receive(PlayerListMessage({ann, bob, cy, {QStringLiteral("Di"), 14, 3}}), 0);
    const QStringList lines = LogText(*form).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << qPrintable(LogText(*form));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("more than two players"))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("restarted")));
}

} // namespace
