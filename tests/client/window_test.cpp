// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"
#include "named_case.h"

#include "pictures.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// Checks the client window as it stands before any game: the place of each control, the fixed
// frame, the tab order, the accessible names and the two symbol pictures. Each window test builds
// its own frmMain and reads the widgets directly, with no session. The pictures are also drawn
// without a window, at two pixel ratios, and examined pixel by pixel. The layout table pairs every
// control with the parent its rectangle is relative to, so moving a control to another frame
// changes its expected numbers as well.
struct Placement
{
    const char* name;
    QWidget* control;
    QWidget* parent;
    QRect geometry;
};

// Cells are numbered row by row: number 5 is in the second row and third column, at 150, 76. The
// rectangles are written out because the spacing is not even: columns start at 7, 78 and 150,
// steps of 71 and 72, and the two name labels start at 287 and 285.
TEST(Window, ControlsStandAtTheirPlacesInPixels)
{
    frmMain form;
    // Twips divided by 15; the buttons, the log and the entry are placed inside their frames.
    const Placement placements[] = {
        {"frFrame", form.frFrame, &form, {1, 2, 224, 205}},
        {"cmdButton(0)", form.cmdButton[0], form.frFrame, {7, 15, 61, 53}},
        {"cmdButton(1)", form.cmdButton[1], form.frFrame, {78, 15, 61, 53}},
        {"cmdButton(2)", form.cmdButton[2], form.frFrame, {150, 15, 61, 53}},
        {"cmdButton(3)", form.cmdButton[3], form.frFrame, {7, 76, 61, 53}},
        {"cmdButton(4)", form.cmdButton[4], form.frFrame, {78, 76, 61, 53}},
        {"cmdButton(5)", form.cmdButton[5], form.frFrame, {150, 76, 61, 53}},
        {"cmdButton(6)", form.cmdButton[6], form.frFrame, {7, 137, 61, 53}},
        {"cmdButton(7)", form.cmdButton[7], form.frFrame, {78, 137, 61, 53}},
        {"cmdButton(8)", form.cmdButton[8], form.frFrame, {150, 137, 61, 53}},
        {"imgBoard(0)", form.imgBoard[0], &form, {231, 8, 50, 50}},
        {"imgBoard(1)", form.imgBoard[1], &form, {231, 72, 50, 50}},
        {"lblNames(0)", form.lblNames[0], &form, {287, 23, 79, 19}},
        {"lblNames(1)", form.lblNames[1], &form, {285, 87, 79, 19}},
        {"frChat", form.frChat, &form, {1, 209, 380, 141}},
        {"txtChat", form.txtChat, form.frChat, {3, 12, 374, 102}},
        {"txtSend", form.txtSend, form.frChat, {4, 118, 372, 20}},
    };
    for (const Placement& placement : placements) {
        // Names the control in a failure message, which would otherwise show only the expressions
        // of the loop.
        SCOPED_TRACE(placement.name);
        EXPECT_EQ(placement.control->parentWidget(), placement.parent);
        EXPECT_EQ(placement.control->geometry(), placement.geometry);
    }
}

TEST(Window, StartsEmptyWithAFixedCentredFrame)
{
    frmMain form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tic-Tac-Toe client"));
    EXPECT_EQ(form.size(), QSize(381, 352));
    // Equal limits leave the user no way to resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Either flag alone would make the masked value nonzero, so this requires both buttons to be
    // absent.
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(form.windowIcon().pixmap(32).isNull());
    // Within the pixel that an odd difference in width leaves over.
    const QPointF offCentre =
        QRectF(form.geometry()).center() - QRectF(form.screen()->availableGeometry()).center();
    // QRectF keeps the half pixel that an integer centre would round away. An odd difference puts
    // the centre off by 0.5 on an axis, and with both axes odd the sum is 0.5 + 0.5 = 1.0, the
    // limit.
    EXPECT_LE(offCentre.manhattanLength(), 1.0);

    for (QPushButton* button : form.cmdButton) {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_TRUE(button->icon().isNull());
        EXPECT_TRUE(button->isEnabled());
    }
    for (QLabel* label : form.lblNames) {
        EXPECT_TRUE(label->text().isEmpty());
        // Player names come from other people; as plain text, a name such as "<b>Bob</b>" is shown
        // as it was typed.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_TRUE(form.frFrame->title().isEmpty());
    EXPECT_TRUE(form.frChat->title().isEmpty());
    EXPECT_TRUE(form.txtChat->isReadOnly());
    EXPECT_TRUE(form.txtChat->document()->isEmpty());
    EXPECT_TRUE(form.txtSend->text().isEmpty());
}

// Twelve steps cover eleven controls, and the last one proves that the entry leads back to the
// cell where the walk began.
TEST(Window, TabMovesFocusThroughTheCellsThenTheLogThenTheEntry)
{
    frmMain form;
    form.show();
    form.activateWindow();
    // Without an active window there is no focus widget, and the key clicks in the loop would have
    // no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Setting the focus explicitly keeps the test independent of the control that has it when the
    // window opens.
    form.cmdButton[3]->setFocus();
    const std::vector<QWidget*> expected = {
        form.cmdButton[3], form.cmdButton[4], form.cmdButton[5], form.cmdButton[6],
        form.cmdButton[7], form.cmdButton[8], form.cmdButton[0], form.cmdButton[1],
        form.cmdButton[2], form.txtChat,      form.txtSend,      form.cmdButton[3]};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QApplication::focusWidget(), expected[i]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

// With no player known yet, the names of the two labels end after the colon and the blank. Cells
// are counted from 1 for the listener, so cmdButton[0] is "Cell 1: empty".
TEST(Window, EveryControlHasAnAccessibleName)
{
    frmMain form;
    const std::pair<QWidget*, QString> named[] = {
        {form.frFrame, "Board"},
        {form.imgBoard[0], "Ring"},
        {form.imgBoard[1], "Cross"},
        {form.lblNames[0], "Player with the ring: "},
        {form.lblNames[1], "Player with the cross: "},
        {form.frChat, "Chat"},
        {form.txtChat, "Chat log"},
        {form.txtSend, "Chat message"},
    };
    for (const auto& [control, name] : named)
        EXPECT_EQ(AccessibleName(control), name);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(AccessibleName(form.cmdButton[i]), QStringLiteral("Cell %1: empty").arg(i + 1));
}

TEST(Window, LegendShowsTheRingAndTheCross)
{
    frmMain form;
    EXPECT_EQ(form.imgBoard[0]->pixmap().toImage(), RingPicture(1).toImage());
    EXPECT_EQ(form.imgBoard[1]->pixmap().toImage(), CrossPicture(1).toImage());
    // If both functions drew the same picture, the two checks above would still pass.
    EXPECT_NE(RingPicture(1).toImage(), CrossPicture(1).toImage());
}

struct PictureCase : Cases::Named
{
    // Points at the drawing function itself, which takes the pixel ratio, so one test body serves
    // both symbols.
    QPixmap (*draw)(qreal);
    qreal ratio;
};
class Pictures : public ::testing::TestWithParam<PictureCase>
{};

// Blue on white, with shades between them where the edges are smoothed, at every pixel ratio.
TEST_P(Pictures, AreBlueOnWhiteWithSoftEdgesAtTheScreensResolution)
{
    const PictureCase& param = GetParam();
    const QPixmap picture = param.draw(param.ratio);
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(50, 50));
    // The size in points stays 50 by 50 while the pixels grow with the ratio: at 2 the image is
    // 100 by 100.
    EXPECT_EQ(picture.size(), QSize(50, 50) * param.ratio);
    const QImage image = picture.toImage();
    const QColor blue(99, 148, 247);
    // The corner lies outside both symbols and has to show pure background.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    bool hasBlue = false;
    bool hasShade = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            hasBlue = hasBlue || pixel == blue;
            // A pixel that is neither the exact blue nor the exact white can only come from a
            // smoothed edge.
            hasShade = hasShade || (pixel != blue && pixel != QColor(Qt::white));
            // Every shade lies between the blue and the white.
            EXPECT_GE(pixel.red(), blue.red());
            // Lower bounds are enough here and for red, since no channel can exceed the 255 of
            // white.
            EXPECT_GE(pixel.green(), blue.green());
        }
    }
    EXPECT_TRUE(hasBlue);
    EXPECT_TRUE(hasShade);
}

// The higher ratio checks that the picture is drawn at full resolution and still has the same
// colours.
INSTANTIATE_TEST_SUITE_P(Symbols, Pictures,
                         ::testing::Values(PictureCase{{"Ring"}, RingPicture, 1},
                                           PictureCase{{"Ring2x"}, RingPicture, 2},
                                           PictureCase{{"Cross"}, CrossPicture, 1},
                                           PictureCase{{"Cross2x"}, CrossPicture, 2}),
                         Cases::ByName);

} // namespace
