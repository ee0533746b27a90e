// SPDX-License-Identifier: GPL-3.0-or-later
#include "token.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

// Four 32-bit words from the system's generator give the 16 bytes; their byte order does not
// matter, as they are random.
std::array<quint8, 16> RandomBytes()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    std::array<quint8, 16> bytes{};
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Every byte is looked at, so that how long it takes tells nothing of how much was right.
bool SameBytes(const std::array<quint8, 16>& one, const std::array<quint8, 16>& other)
{
    quint8 difference = 0;
    // A bit that differs stays set through the later rounds: 0x41 against 0x43 leaves 0x02, so the
    // result cannot be zero.
    for (size_t i = 0; i < one.size(); ++i)
        difference |= one[i] ^ other[i];
    return difference == 0;
}

QByteArray AsBytes(const std::array<quint8, 16>& bytes)
{
    // The size is given, so a zero byte among the 16 does not end the copy early.
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// None unless there are exactly 16 bytes, so the copy below neither reads past the input nor
// leaves part of the array unset.
std::optional<std::array<quint8, 16>> FromBytes(const QByteArray& bytes)
{
    std::array<quint8, 16> array{};
    if (bytes.size() != qsizetype(array.size()))
        return std::nullopt;
    std::memcpy(array.data(), bytes.constData(), array.size());
    return array;
}

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool IsBase64Url(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'_';
}

} // namespace

Token Token::Make()
{
    Token token;
    token.bytes_ = RandomBytes();
    return token;
}

std::optional<Token> Token::FromText(QStringView text)
{
    // Checked first because fromHex skips characters that are not hex digits. Empty text passes
    // here, and FromBytes turns it away.
    if (!std::all_of(text.begin(), text.end(), IsHex))
        return std::nullopt;
    const auto bytes = FromBytes(QByteArray::fromHex(text.toLatin1()));
    // fromHex also takes an odd number of digits: 31 would still give 16 bytes, so the text must
    // have 32. Capitals are accepted, though text() writes small letters.
    if (!bytes || text.size() != 2 * qsizetype(bytes->size()))
        return std::nullopt;
    Token token;
    token.bytes_ = *bytes;
    return token;
}

QString Token::text() const
{
    return QString::fromLatin1(AsBytes(bytes_).toHex());
}

bool Token::matches(const Token& other) const
{
    return SameBytes(bytes_, other.bytes_);
}

TableCode TableCode::Make()
{
    TableCode code;
    code.bytes_ = RandomBytes();
    return code;
}

std::optional<TableCode> TableCode::FromText(QStringView text)
{
    if (!std::all_of(text.begin(), text.end(), IsBase64Url))
        return std::nullopt;
    // 16 bytes take 22 characters. The last one carries 2 bits of the code and 4 spare ones, so 16
    // different last characters decode to the same bytes.
    const auto bytes = FromBytes(QByteArray::fromBase64(text.toLatin1(), Base64Url));
    if (!bytes)
        return std::nullopt;
    TableCode code;
    code.bytes_ = *bytes;
    // Its length, and the last character's spare bits: one code is written one way only.
    return code.text() == text ? std::optional(code) : std::nullopt;
}

// Looks at length and alphabet only, without decoding: 16 characters pass here, yet FromText
// refuses them, as they make 12 bytes.
bool TableCode::IsLikeOne(QByteArrayView text)
{
    return text.size() >= 16 && text.size() <= 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return IsBase64Url(QChar(c)); });
}

QString TableCode::text() const
{
    return QString::fromLatin1(AsBytes(bytes_).toBase64(Base64Url));
}

bool TableCode::matches(const TableCode& other) const
{
    return SameBytes(bytes_, other.bytes_);
}
