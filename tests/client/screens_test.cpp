// SPDX-License-Identifier: GPL-3.0-or-later
// These run on two offscreen screens, the second of twice the pixels per point.
#include "client_fixture.h"

#include "mdlPackets.h"
#include "pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace Messages;

namespace {

// Before the application reads it, whoever runs the binary.
const bool TwoScreens = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMAR_TWO_SCREENS);
    return true;
}();

TEST(Screens, MovingToAScreenOfAnotherPixelRatioDrawsThePicturesAgain)
{
    QScreen* plain = nullptr;
    QScreen* dense = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        (screen->devicePixelRatio() == 1 ? plain : dense) = screen;
    ASSERT_TRUE(plain && dense);
    frmMain form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.windowHandle()->setScreen(plain);
    mdlPackets::Board = {0,         1,         EmptyCell, EmptyCell, EmptyCell,
                         EmptyCell, EmptyCell, EmptyCell, EmptyCell};
    mdlPackets::DrawBoard();
    ASSERT_TRUE(WaitFor([&] { return form.imgBoard[0]->pixmap().devicePixelRatio() == 1.0; }));

    form.windowHandle()->setScreen(dense);
    ASSERT_TRUE(WaitFor([&] { return form.devicePixelRatioF() == 2.0; }));
    EXPECT_EQ(form.imgBoard[0]->pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(form.imgBoard[1]->pixmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(form.imgBoard[0]->pixmap().toImage(), RingPicture(2).toImage());
    // The cells take their pictures from the legend.
    EXPECT_EQ(IconImage(form.cmdButton[1]->icon()), IconImage(QIcon(form.imgBoard[1]->pixmap())));
}

} // namespace
