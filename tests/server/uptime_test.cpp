// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"

#include <gtest/gtest.h>

// Checks a table of second counts against their captions: whole days fall away before the hours
// are shown, so 25 hours and 5 seconds, 90005 in all, give 01:00:05 and not 25:00:05.
TEST(UptimeCaption, ShowsHoursMinutesAndSecondsAndDropsWholeDays)
{
    constexpr qint64 Hour = 3600;
    constexpr qint64 Day = 24 * Hour;
    const struct
    {
        qint64 seconds;
        const char* caption;
    } cases[] = {
        {0, "Uptime: 00:00:00"},
        {59, "Uptime: 00:00:59"},
        {Hour, "Uptime: 01:00:00"},
        {Day - 1, "Uptime: 23:59:59"},
        {Day, "Uptime: 00:00:00"},
        {25 * Hour + 5, "Uptime: 01:00:05"},
        {Day + Hour + 2 * 60 + 3, "Uptime: 01:02:03"},
        {400 * Day + 7, "Uptime: 00:00:07"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(UptimeCaption(each.seconds), QString::fromLatin1(each.caption)) << each.seconds;
}
