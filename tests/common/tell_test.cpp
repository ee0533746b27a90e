// SPDX-License-Identifier: GPL-3.0-or-later
#include "named_case.h"
#include "tell.h"
#include "told.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Checks how a message reaches the user with and without a visible screen. BoxesCanBeSeen decides
// by the name of the Qt platform, and Tell is then run on the offscreen one, where it has to write
// to standard error instead of opening a box.
struct PlatformCase : Cases::Named
{
    const char* platform;
    bool seen;
};

class Platforms : public ::testing::TestWithParam<PlatformCase>
{};

TEST_P(Platforms, ABoxIsShownOnlyWhereSomebodyCanSeeIt)
{
    EXPECT_EQ(BoxesCanBeSeen(QString::fromLatin1(GetParam().platform)), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Tell, Platforms,
                         ::testing::Values(PlatformCase{{"X11"}, "xcb", true},
                                           PlatformCase{{"Wayland"}, "wayland", true},
                                           PlatformCase{{"Offscreen"}, "offscreen", false},
                                           PlatformCase{{"Minimal"}, "minimal", false}),
                         Cases::ByName);

// The tests run on the offscreen platform, where nobody could close a box.
TEST(Tell, WithoutAScreenTheTextIsOneLineOnStandardErrorAndNoBoxWaits)
{
    // Set up before the call, so a box opened while Tell runs is noticed.
    const BoxWatch boxes;
    const QByteArray told = StandardErrorOf([] {
        Tell(nullptr, QStringLiteral("InitServer"), QStringLiteral("Error #-1: it failed."));
    });
    // The line starts with the application's name; the title "InitServer" does not appear in it.
    EXPECT_EQ(told, QCoreApplication::applicationName().toUtf8() + ": Error #-1: it failed.\n");
    EXPECT_FALSE(boxes.seen());
}

} // namespace
