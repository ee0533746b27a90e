// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>

// Plain blocking loopback sockets for the programs that bypass Qt; every one sets TCP_NODELAY.
// The functions end the program with a message when the system refuses, since a program that
// cannot run has nothing to report.
namespace Sockets {

// A listener on 127.0.0.1.
int Listen(quint16 port);
int Accept(int listener);
// A blocking receive on it that waits longer than a minute ends the program: the peer is stuck.
int Connect(quint16 port);

// False when the peer has gone.
bool SendAll(int fd, const void* bytes, size_t size);
// Takes what has come, at most size bytes; wait: until something comes. The count, 0 once the
// peer has closed, -1 when nothing had come and wait was false.
qsizetype Receive(int fd, char* into, qsizetype size, bool wait);

} // namespace Sockets
