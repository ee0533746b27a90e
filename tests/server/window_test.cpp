// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include <gtest/gtest.h>

// Builds the main window without calling Load and checks what it has from construction alone:
// caption, frame, label, icon and a timer that is set to one second but not yet running.
TEST(frmMain, IsASmallFixedWindowWithACloseBoxOnly)
{
    frmMain window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tic-Tac-Toe Server"));
    EXPECT_EQ(window.minimumSize(), QSize(271, 24));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window.maximumSize(), QSize(271, 24));
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(window.lblUptime->geometry(), QRect(0, 0, 258, 23));
    EXPECT_EQ(window.lblUptime->text(), QStringLiteral("Uptime: 00:00:00"));
    EXPECT_EQ(window.tmrUptime->interval(), 1000);
    EXPECT_FALSE(window.tmrUptime->isActive());
}

TEST(frmMain, HasAYellowFaceWithBlackEyesOnATransparentGroundAsItsIcon)
{
    frmMain window;
    for (const int size : {16, 32}) {
        const QImage icon = window.windowIcon().pixmap(size, size).toImage();
        ASSERT_EQ(icon.size(), QSize(size, size));
        // Points are given on a 32 by 32 grid and scaled to the icon's size, cutting fractions: at
        // size 16 the eye at (11, 12) is read from pixel (5, 6).
        const auto at = [&icon, size](double x, double y) {
            return icon.pixelColor(int(x * size / 32), int(y * size / 32));
        };
        EXPECT_EQ(at(0, 0).alpha(), 0) << size;
        EXPECT_EQ(at(16, 16), QColor(Qt::yellow)) << size;
        EXPECT_EQ(at(11, 12), QColor(Qt::black)) << size;
        EXPECT_EQ(at(21, 12), QColor(Qt::black)) << size;
    }
}
