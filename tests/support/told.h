// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modal.h"

#include <QByteArray>

#include <functional>

// What a program tells the person at the machine, as a test sees it.

// What run writes to standard error, which meanwhile goes nowhere else.
QByteArray StandardErrorOf(const std::function<void()>& run);

// Watches for boxes while it lives, and closes each one it sees: a box that nobody closes would
// stop the test for ever.
class BoxWatch
{
public:
    BoxWatch();
    bool seen() const { return seen_; }

private:
    bool seen_ = false;
    ModalWatch watch_;
};
