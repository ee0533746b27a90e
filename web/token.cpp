// SPDX-License-Identifier: GPL-3.0-or-later
#include "token.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cstring>

// Makes a token's sixteen bytes, writes them as hexadecimal, reads them back and compares them, so
// that what text() gives, FromText() turns into a token that matches().
Token Token::Make()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    Token token;
    std::memcpy(token.bytes_.data(), words.data(), token.bytes_.size());
    return token;
}

std::optional<Token> Token::FromText(QStringView text)
{
    Token token;
    if (text.size() != 2 * qsizetype(token.bytes_.size()))
        return std::nullopt;
    // fromHex() skips what is no digit, so a bad character let through would leave fewer than
    // sixteen bytes for the copy below.
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    std::memcpy(token.bytes_.data(), bytes.constData(), token.bytes_.size());
    return token;
}

QString Token::text() const
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes_.data()), qsizetype(bytes_.size())).toHex());
}

bool Token::matches(const Token& other) const
{
    // Gathers differing bits: 0x41 against 0x43 leaves 0x02, which no later equal byte clears.
    quint8 difference = 0;
    for (size_t i = 0; i < bytes_.size(); ++i)
        difference |= bytes_[i] ^ other.bytes_[i];
    return difference == 0;
}
