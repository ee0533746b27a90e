// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdlPackets.h"

#include "errorbox.h"
#include "frmMain.h"
#include "mdlDirectPlay.h"
#include "rules.h"
#include "texts.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Messages;

namespace mdlPackets {

Messages::Board Board{};
QList<PlayerEntry> Players;
quint8 MySymbol = NoSymbol;
bool MyTurn = false;
qint32 MyPlayerId = 0;
qsizetype ChatLength = 0;

namespace {

// Whether the log has said that the server has had more than two players.
bool ToldOfFullRoster = false;

const QString LineBreak = QStringLiteral("\r\n");

frmMain& Form()
{
    return *frmMain::instance();
}

// A symbol's picture as its legend shows it; a symbol without a legend has none.
QIcon SymbolIcon(quint8 symbol)
{
    if (symbol >= Form().imgBoard.size())
        return {};
    return QIcon(Form().imgBoard[symbol]->pixmap());
}

// A symbol in words, as its picture shows it: a symbol without a picture leaves the cell empty.
QString SymbolName(quint8 symbol)
{
    switch (symbol) {
    case 0:
        return QStringLiteral("ring");
    case 1:
        return QStringLiteral("cross");
    default:
        return QStringLiteral("empty");
    }
}

void ReceiveLine(QByteArrayView data, qsizetype& offset)
{
    QString text;
    if (ReadString(data, text, offset))
        AddChatLine(text);
}

// The server appends each player who joins, so the own entry is the last of the first list. Only
// the second of two starts with the turn; the board that follows every list sets it again.
void TakeOwnEntry()
{
    const PlayerEntry& own = Players.back();
    MyTurn = Players.size() == 2;
    MySymbol = own.Symbol;
    MyPlayerId = own.PlayerId;
}

void SendToServer(const QByteArray& message, const QString& procedure)
{
    // After a close there is no session object left, and so no connection either.
    const Session::Result result = mdlDirectPlay::ClientObject
                                       ? mdlDirectPlay::ClientObject->Send(message)
                                       : Session::Result::NoConnection;
    // The user's send runs from the event loop, whose end then ends the program.
    if (!CheckResult(result, procedure))
        QCoreApplication::exit(EXIT_FAILURE);
}

} // namespace

void ReceiveChat(QByteArrayView data, qsizetype& offset)
{
    ReceiveLine(data, offset);
}

void ReceiveGameOver(QByteArrayView data, qsizetype& offset)
{
    ReceiveLine(data, offset);
}

void Reset()
{
    Board = {};
    Players.clear();
    MySymbol = NoSymbol;
    MyTurn = false;
    MyPlayerId = 0;
    ChatLength = 0;
    ToldOfFullRoster = false;
}

void ReceivePlayerList(QByteArrayView data, qsizetype& offset)
{
    const auto showName = [](qsizetype i) {
        if (i < qsizetype(Form().lblNames.size()))
            ShowName(int(i), Players[i].Name);
    };
    if (!ReadPlayerList(data, Players, offset, showName))
        return;
    if (MySymbol == NoSymbol && !Players.empty())
        TakeOwnEntry();
    // From then on no move is passed on: say why, once.
    if (Rules::PassesNoMoves(Players.size()) && !std::exchange(ToldOfFullRoster, true))
        AddChatLine(Texts::FullRosterLine);
}

void ReceiveBoard(QByteArrayView data, qsizetype& offset)
{
    qint32 next = 0;
    if (!ReadTurn(data, Board, next, offset))
        return;
    const bool wasMyTurn = std::exchange(MyTurn, next == MyPlayerId);
    Form().setWindowTitle(MyTurn ? Caption + QStringLiteral(" [YOUR TURN]") : Caption);
    DrawBoard();
    // A player looking at another window is told that the game waits for him.
    if (MyTurn && !wasMyTurn && !Form().isActiveWindow())
        QApplication::alert(&Form());
}

void DrawBoard()
{
    for (size_t i = 0; i < Board.size(); ++i)
        ShowCell(int(i), Board[i]);
}

void ShowCell(int index, quint8 symbol)
{
    QPushButton& cell = *Form().cmdButton[index];
    cell.setIcon(SymbolIcon(symbol));
    cell.setAccessibleName(
        QStringLiteral("Cell %1: %2").arg(QString::number(index + 1), SymbolName(symbol)));
}

void ShowName(int index, const QString& name)
{
    QLabel& label = *Form().lblNames[index];
    label.setText(name);
    // The whole name, which the label may cut; escaped, since a tooltip takes rich text.
    label.setToolTip(
        name.isEmpty()
            ? QString()
            : QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(name.toHtmlEscaped()));
    label.setAccessibleName(
        QStringLiteral("Player with the %1: %2").arg(SymbolName(quint8(index)), name));
}

void AddChatLine(const QString& text)
{
    QPlainTextEdit& log = *Form().txtChat;
    // What passes the limit is the older text: the line just added always shows, unless the log
    // could not hold it even on its own. Such a line goes at once, never laid out: in a window on
    // screen, laying out a line of millions of characters takes hours. The count is of what was
    // received, whatever the log makes of a lone CR or LF.
    const Texts::Logged logged = Texts::Log(ChatLength, text.size());
    if (logged.cleared)
        log.clear();
    if (!logged.shown)
        return;
    // At the end, whatever the user has selected.
    log.moveCursor(QTextCursor::End);
    log.insertPlainText(text + LineBreak);
    log.ensureCursorVisible();
}

void CellClick(int index)
{
    if (Board[index] != EmptyCell || !MyTurn)
        return;
    // Painted at once; the server's answer redraws the whole board.
    ShowCell(index, MySymbol);
    Board[index] = MySymbol;
    MyTurn = !MyTurn;
    SendBoard();
}

void ChatKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    // Not logged here: the line shows when the server sends it back.
    SendChat(ComposeChatLine(mdlDirectPlay::PlayerName, Form().txtSend->text()));
    Form().txtSend->clear();
}

void SendChat(const QString& text)
{
    if (text.isEmpty())
        return;
    SendToServer(NewChat(text), QStringLiteral("SendChat"));
}

void SendBoard()
{
    SendToServer(NewMove(Board), QStringLiteral("SendBoard"));
}

} // namespace mdlPackets
