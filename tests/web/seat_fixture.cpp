// SPDX-License-Identifier: GPL-3.0-or-later
#include "seat_fixture.h"

void SeatTest::Hold(int holdMs)
{
    Gateway::Settings settings = Defaults();
    settings.holdMs = holdMs;
    Start(settings);
}

bool SeatTest::Noted(const std::string& line) const
{
    // The newline ties the match to the line's end, so a longer note that begins alike does not
    // count.
    return journal.str().find("Velmar_Web: " + line + "\n") != std::string::npos;
}

void SeatTest::EnterBoth()
{
    ann = &Enter(QStringLiteral("Ann"));
    bob = &Enter(QStringLiteral("Bob"));
    // A failed wait ends only this helper, not the test that called it.
    ASSERT_TRUE(WaitFor([&] { return MyTurn(*ann); }));
}

bool SeatTest::MyTurn(const Page& page)
{
    return page.with("board").value(QStringLiteral("yourTurn")).toBool();
}
