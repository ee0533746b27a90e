// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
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

// A table's code, the part of its invite link after /t/: 128 bits from the system's random
// source, as 22 characters of base64url. Whoever has it may sit at the table, so it is a secret
// as a token is: compared in constant time, never written to the journal.
class TableCode
{
public:
    static TableCode Make();
    // Exactly what text() gives; anything else is no table's.
    static std::optional<TableCode> FromText(QStringView text);
    // What may be a code in an address: 16 to 64 characters of base64url. The page is served for
    // it; only the gateway's tables tell whether it is one.
    static bool IsLikeOne(QByteArrayView text);

    QString text() const;
    bool matches(const TableCode& other) const;

private:
    std::array<quint8, 16> bytes_{};
};
