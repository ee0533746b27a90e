// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// What a page shows to have its seat back after a drop: 128 bits from the system's random source,
// as 32 lower-case hexadecimal digits. It is a secret: it travels only inside the page's
// WebSocket, is compared in constant time, and is never written to the journal.
class Token
{
public:
    static Token Make();
    // Exactly 32 hexadecimal digits; anything else is no token.
    static std::optional<Token> FromText(QStringView text);

    QString text() const;
    // Every byte is looked at, so that how long it takes tells nothing of how much was right.
    bool matches(const Token& other) const;

private:
    std::array<quint8, 16> bytes_{};
};
