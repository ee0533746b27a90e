// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gateway_fixture.h"

#include <string>

// The gateway with two pages that may take their seats, and what it notes.
class SeatTest : public GatewayTest
{
protected:
    void Hold(int holdMs);
    bool Noted(const std::string& line) const;
    // Two pages that have joined, Ann to move.
    void EnterBoth();
    static bool MyTurn(const Page& page);

    Page* ann = nullptr;
    Page* bob = nullptr;
};
