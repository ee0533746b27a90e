// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs then on the event loop when the process is asked to end with SIGINT or SIGTERM, in place
// of ending at once.
void OnTermination(std::function<void()> then);
