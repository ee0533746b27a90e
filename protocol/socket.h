// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "frame.h"

#include <QtGlobal>

// What every connection that reads and writes its own descriptor does with it: Velmar's links and
// the gateway's WebSockets alike.
namespace Session::Socket {

// Each read asks for this much room; a burst of chat fills it, a move takes a few bytes of it.
inline constexpr qsizetype ReadChunk = 64 * 1024;
// Then the other connections get their turn, however much more this one's peer has sent.
inline constexpr int ReadsPerWakeUp = 4;

// Non-blocking, or the connection would stop the whole loop; without delay, or each small frame
// would wait for the one before it to be acknowledged. False when either cannot be set.
bool Prepare(int fd);
// The count of bytes read into into, at most size; 0 when the kernel holds none now; -1 once the
// peer has closed or the connection failed.
qsizetype Receive(int fd, char* into, qsizetype size);
// Hands the kernel what it takes of queue and lets that go: the count it took, or -1 when the
// connection failed.
qsizetype Send(int fd, Wire::FrameQueue& queue);

} // namespace Session::Socket
