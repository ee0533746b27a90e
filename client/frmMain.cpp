// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "message.h"
#include "pictures.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

using namespace Messages;

namespace {

frmMain* Instance = nullptr;

// Places and sizes are laid out in twips, 15 to a pixel.
QRect Twips(int left, int top, int width, int height)
{
    return {qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0), qRound(height / 15.0)};
}

template <typename Control> Control* Place(QWidget* parent, const QRect& geometry)
{
    auto* control = new Control(parent);
    control->setGeometry(geometry);
    return control;
}

QLabel* NameLabel(QWidget* parent, const QRect& geometry)
{
    auto* label = Place<QLabel>(parent, geometry);
    // Names come from the network: never rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

frmMain::frmMain()
{
    Instance = this;
    // A window is a fresh start of the program: nothing of an earlier one is kept.
    mdlPackets::Reset();
    mdlDirectPlay::Reset();
    setWindowTitle(Caption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/velmar.svg")));
    // A fixed dialog frame: no resizing, a close button and nothing else.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Twips(0, 0, 5715, 5280).size());
    createBoardPane();
    createChatPane();
    setFocusOrder();
    // As in every desktop program: the same way out as the close box.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)})
        new QShortcut(keys, this, this, &QWidget::close);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                    screen()->availableGeometry()));
}

frmMain::~frmMain()
{
    Instance = nullptr;
}

frmMain* frmMain::instance()
{
    return Instance;
}

void frmMain::createBoardPane()
{
    frFrame = Place<QGroupBox>(this, Twips(15, 30, 3360, 3075));
    constexpr int Columns[] = {105, 1177, 2250};
    constexpr int Rows[] = {225, 1140, 2055};
    for (int i = 0; i < int(cmdButton.size()); ++i) {
        cmdButton[i] = Place<QPushButton>(frFrame, Twips(Columns[i % 3], Rows[i / 3], 915, 795));
        cmdButton[i]->setIconSize(QSize(50, 50));
        // Enter and Return click a focused cell as Space does, so that the keyboard alone plays.
        cmdButton[i]->setAutoDefault(true);
        connect(cmdButton[i], &QPushButton::clicked, this, [i] { mdlPackets::CellClick(i); });
    }
    imgBoard[0] = Place<QLabel>(this, Twips(3465, 120, 750, 750));
    imgBoard[1] = Place<QLabel>(this, Twips(3465, 1080, 750, 750));
    drawPictures();
    lblNames[0] = NameLabel(this, Twips(4305, 345, 1185, 285));
    lblNames[1] = NameLabel(this, Twips(4275, 1305, 1185, 285));
    frFrame->setAccessibleName(QStringLiteral("Board"));
    imgBoard[0]->setAccessibleName(QStringLiteral("Ring"));
    imgBoard[1]->setAccessibleName(QStringLiteral("Cross"));
    // Nothing on the board and nobody beside the symbols yet; the names say so to screen readers.
    for (int i = 0; i < int(cmdButton.size()); ++i)
        mdlPackets::ShowCell(i, mdlPackets::NoSymbol);
    for (int i = 0; i < int(lblNames.size()); ++i)
        mdlPackets::ShowName(i, QString());
}

// For the screen the window is on; the cells show the pictures of the legend.
void frmMain::drawPictures()
{
    const qreal ratio = devicePixelRatioF();
    imgBoard[0]->setPixmap(RingPicture(ratio));
    imgBoard[1]->setPixmap(CrossPicture(ratio));
}

void frmMain::createChatPane()
{
    frChat = Place<QGroupBox>(this, Twips(15, 3135, 5700, 2115));
    txtChat = Place<QPlainTextEdit>(frChat, Twips(45, 180, 5610, 1530));
    // Locked: the user reads, selects and scrolls, but cannot type.
    txtChat->setReadOnly(true);
    txtChat->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtChat->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtSend = Place<QLineEdit>(frChat, Twips(60, 1770, 5580, 300));
    txtSend->setMaxLength(int(MaxTypedChatLength));
    frChat->setAccessibleName(QStringLiteral("Chat"));
    txtChat->setAccessibleName(QStringLiteral("Chat log"));
    txtSend->setAccessibleName(QStringLiteral("Chat message"));
    txtSend->installEventFilter(this);
}

void frmMain::setFocusOrder()
{
    QWidget* const chain[] = {cmdButton[3], cmdButton[4], cmdButton[5], cmdButton[6],
                              cmdButton[7], cmdButton[8], cmdButton[0], cmdButton[1],
                              cmdButton[2], txtChat,      txtSend};
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

bool frmMain::Load()
{
    show();
    // Once, so that the window is drawn behind the prompts.
    QCoreApplication::processEvents();
    if (!mdlDirectPlay::DirectPlayInit())
        return false;
    setWindowTitle(Caption + QStringLiteral(" [Initialized]"));
    return mdlDirectPlay::DirectPlayConnect();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    mdlDirectPlay::DirectPlayClose();
    event->accept();
}

bool frmMain::event(QEvent* event)
{
    // On a screen of another pixel ratio the pictures are drawn again, and the cells from them.
    if (event->type() == QEvent::ScreenChangeInternal &&
        imgBoard[0]->pixmap().devicePixelRatio() != devicePixelRatioF()) {
        drawPictures();
        mdlPackets::DrawBoard();
    }
    return QWidget::event(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtSend && event->type() == QEvent::KeyPress)
        mdlPackets::ChatKeyDown(static_cast<QKeyEvent*>(event)->key());
    return QWidget::eventFilter(watched, event);
}

void frmMain::ConnectComplete(Session::Result result)
{
    mdlDirectPlay::ConnectComplete(result);
}

void frmMain::TerminateSession(Session::Result)
{
    mdlDirectPlay::TerminateSession();
}

void frmMain::Receive(QByteArrayView data, qint32)
{
    qsizetype offset = 0;
    switch (ReadType(data, offset)) {
    case PACKET_CHAT:
        mdlPackets::ReceiveChat(data, offset);
        break;
    case PACKET_BOARD:
        mdlPackets::ReceiveBoard(data, offset);
        break;
    case PACKET_GAMEOVER:
        mdlPackets::ReceiveGameOver(data, offset);
        break;
    case PACKET_PLAYERLIST:
        mdlPackets::ReceivePlayerList(data, offset);
        break;
    default:
        break;
    }
}
