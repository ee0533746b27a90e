// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player.h"

// A client process for the fault tests: it joins as name and, whenever a board names it, puts
// its symbol on the first empty cell. It checks nothing. The application ends when the session
// does.
class PlainPlayer
{
public:
    explicit PlainPlayer(const QString& name);

private:
    void MoveIfNamed();

    Velmar::Player player_;
    bool joined_ = false;
};
