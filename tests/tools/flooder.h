// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A client for the fault tests that joins as name and then sends chat lines as fast as the
// connection takes them, never reading a byte, until the server drops it or seconds have passed.
// Blocking sockets and no event loop: it only ever writes. Returns the exit status: 0 once
// dropped.
int Flood(const QString& name, int seconds);
