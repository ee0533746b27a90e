// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The page's address as a QR code, so that a second player opens it by pointing a phone at the
// first one's screen, or at the terminal the gateway was started in.
namespace Invite {

// The modules of the code, row by row, without the quiet zone around them.
struct Code
{
    int width = 0; // 0 where the address could not be encoded
    std::vector<bool> dark;

    bool isDark(int x, int y) const;
};

Code Encode(const QByteArray& address);
// Dark modules on a light ground with the quiet zone of four modules, scaled by whoever shows it.
QByteArray Svg(const QByteArray& address);
// Two rows of modules to a line, in half blocks, black on white whatever the terminal's colours.
QString Terminal(const QByteArray& address);

} // namespace Invite
