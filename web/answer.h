// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "hosts.h"
#include "request.h"

// What the gateway answers a request whose head has come (docs/protocol.md): one of the page's
// files, or why not; or nothing of its own, where the head asks for the page's WebSocket and may
// have it. Every answer closes its connection.
struct Reply
{
    bool upgrade = false; // the WebSocket server takes the connection on from the head
    QByteArray bytes;     // else these are sent before the connection is closed
};

Reply Answer(const Request::Head& head, const AllowedHosts& hosts);

// While too many other browsers are still on their way in.
QByteArray Busy();
