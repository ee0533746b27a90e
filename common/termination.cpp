// SPDX-License-Identifier: GPL-3.0-or-later
#include "termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may only write a byte; the event loop reads it and does the rest. Both ends
// never block: signals that come faster than the loop reads find the pair full, and one byte
// waiting is as good as many.
int Pipe[2] = {-1, -1};

void Handle(int)
{
    // The signal may have come between a failed call and the look at its errno.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(Pipe[0], &byte, 1);
    errno = saved;
}

} // namespace

void OnTermination(std::function<void()> then)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Pipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(Pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [then = std::move(then)] {
        char bytes[64];
        while (::read(Pipe[1], bytes, sizeof bytes) > 0) {
        }
        then();
    });
    struct sigaction action = {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
