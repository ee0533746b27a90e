// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hosts.h"
#include "request.h"

// What the gateway answers a request whose head has come (docs/protocol.md): one of the page's
// files, or why not, after which the connection is closed; or, where the head asks for the page's
// WebSocket and may have it, the handshake's answer, after which the connection is the page's.
struct Reply
{
    bool upgrade = false;
    QByteArray bytes;
    // For an upgrade: the page's address as a phone on the network reaches it, for its invites.
    QByteArray page = {};
};

// tables: the gateway seats each pair at a table of its own (--tables), and serves the page at
// /t/CODE too.
Reply Answer(const Request::Head& head, const AllowedHosts& hosts, bool tables = false);

// While too many other browsers are still on their way in.
QByteArray Busy();
