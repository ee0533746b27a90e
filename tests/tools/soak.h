// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Plays games through the real server program between two players that check every message, and
// prints the figures. Returns the exit status: 0 when every game was played without a mismatch.
int Soak(const QString& serverBinary, int games, quint32 seed);
