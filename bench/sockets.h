// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>

// Plain blocking loopback sockets for the baselines that bypass Qt; every one sets TCP_NODELAY.
// The functions end the program with a message when the system refuses, since a baseline that
// cannot run has nothing to report.
namespace mdlSockets {

// A listener on 127.0.0.1; port 0 picks a free one, which port is then set to.
int Listen(quint16& port);
int Accept(int listener);
int Connect(quint16 port);
// Whether something accepts connections on 127.0.0.1 at port right now.
bool IsAccepting(quint16 port);

bool SendAll(int fd, const void* bytes, size_t size);
// False when the peer closed before size bytes came.
bool ReceiveAll(int fd, void* bytes, size_t size);

} // namespace mdlSockets
