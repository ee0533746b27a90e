// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The head of an HTTP request (RFC 9112) as the gateway reads it: the request line and the few
// fields it acts on. Pure, so that the gateway, the tests and the fuzz target read alike.
namespace Request {

// A head is small: one that is not whole within these is refused.
inline constexpr qsizetype MaxHeadSize = 8 * 1024;
inline constexpr int MaxFields = 64;

struct Head
{
    enum class Status {
        Incomplete, // no blank line yet, and nothing wrong so far
        Whole,
        Bad,          // not HTTP/1
        TooLarge,     // over MaxHeadSize or MaxFields
        OtherVersion, // HTTP, but not 1.x
    };
    Status status = Status::Incomplete;
    qsizetype size = 0; // the bytes of a whole head, its blank line included
    QByteArray method;
    QByteArray target;
    int minorVersion = 1;
    std::optional<QByteArray> host; // each at most once
    std::optional<QByteArray> origin;
    bool upgrade = false;           // the Upgrade field names websocket
    bool connectionUpgrade = false; // the Connection field names upgrade
    std::optional<QByteArray> webSocketKey;
    std::optional<QByteArray> webSocketVersion;
    // A reverse proxy in front says that the page was asked for over TLS (X-Forwarded-Proto).
    bool forwardedHttps = false;
};

// Reads a head from the start of bytes; whatever follows it is left alone.
Head Parse(QByteArrayView bytes);

// The host part of a Host field's value (a name, an IPv4 address or a bracketed IPv6 address, with
// or without a port), lower case; none for a value that is not one.
std::optional<QByteArray> HostOf(QByteArrayView field);

} // namespace Request
