// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "session.h"
#include "texts.h"

#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The window's caption, as the gateway's page has it too.
using Texts::Caption;

// The client's one window: the board pane, the chat pane, and the session's event handler. Its
// handlers only pass on to the modules, which reach the controls through instance().
class frmMain : public QWidget, public Session::DirectPlay8Event
{
public:
    frmMain();
    ~frmMain() override;

    static frmMain* instance();

    // Shows the window, sets up the session, asks for host and name, and starts to connect.
    // False after an error box: the program then ends.
    bool Load();

    void ConnectComplete(Session::Result result) override;
    void Receive(QByteArrayView data, qint32 senderId) override;
    void TerminateSession(Session::Result result) override;

    QGroupBox* frFrame;
    std::array<QPushButton*, 9> cmdButton;
    std::array<QLabel*, 2> imgBoard;
    std::array<QLabel*, 2> lblNames;
    QGroupBox* frChat;
    QPlainTextEdit* txtChat;
    QLineEdit* txtSend;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createBoardPane();
    void drawPictures();
    void createChatPane();
    void setFocusOrder();
};
