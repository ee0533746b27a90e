// SPDX-License-Identifier: GPL-3.0-or-later
// These run with a scale factor of 2: every logical pixel is two device pixels each way, as on a
// high-DPI screen.
#include "client_fixture.h"

#include "mdlPackets.h"
#include "pictures.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Messages;

namespace {

// Before the application reads it, whoever runs the binary.
const bool Doubled = qputenv("QT_SCALE_FACTOR", "2");

// A bitmap blown up twice by repeating its pixels holds only uniform 2 x 2 blocks; a picture
// drawn at the finer resolution has soft edges that cut through some of them.
bool DrawnAtFullResolution(const QImage& image)
{
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            if (image.pixel(x + 1, y) != pixel || image.pixel(x, y + 1) != pixel ||
                image.pixel(x + 1, y + 1) != pixel)
                return true;
        }
    }
    return false;
}

TEST(HighDpi, AnUpscaledBitmapIsToldFromAPictureDrawnAtTwiceTheResolution)
{
    const QImage upscaled = RingPicture(1).toImage().scaled(100, 100);
    EXPECT_FALSE(DrawnAtFullResolution(upscaled));
    EXPECT_TRUE(DrawnAtFullResolution(RingPicture(2).toImage()));
}

TEST(HighDpi, TheWindowDrawsItsPicturesAndIconForTheScreensPixelRatio)
{
    frmMain form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(form.devicePixelRatioF(), 2.0);
    mdlPackets::Board = {0,         1,         EmptyCell, EmptyCell, EmptyCell,
                         EmptyCell, EmptyCell, EmptyCell, EmptyCell};
    mdlPackets::DrawBoard();
    const std::pair<const char*, QPixmap> pictures[] = {
        {"imgBoard(0)", form.imgBoard[0]->pixmap()},
        {"imgBoard(1)", form.imgBoard[1]->pixmap()},
        {"cmdButton(0)", form.cmdButton[0]->icon().pixmap(form.cmdButton[0]->iconSize(), 2)},
        {"cmdButton(1)", form.cmdButton[1]->icon().pixmap(form.cmdButton[1]->iconSize(), 2)},
        {"window icon", form.windowIcon().pixmap(QSize(32, 32), 2)},
    };
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        EXPECT_EQ(picture.devicePixelRatio(), 2.0);
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), picture.size() / 2);
        EXPECT_TRUE(DrawnAtFullResolution(picture.toImage()));
    }
    EXPECT_EQ(form.imgBoard[0]->pixmap().size(), QSize(100, 100));

    // What the window puts on the screen is the legend's pixels, one to one.
    const QImage shot = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.size(), form.size() * 2);
    const QRect legend(form.imgBoard[0]->pos() * 2, QSize(100, 100));
    EXPECT_EQ(shot.copy(legend), RingPicture(2).toImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace
