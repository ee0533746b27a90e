// SPDX-License-Identifier: GPL-3.0-or-later
#include "joining.h"

#include <cstdio>
#include <cstdlib>

namespace mdlJoining {

// Both handlers are connected before join is called, so no early outcome is missed.
void Join(Velmar::Player& player, quint16 port, const QString& name)
{
    QObject::connect(&player, &Velmar::Player::joined, [] {
        std::printf("joined\n");
        std::fflush(stdout);
    });
    QObject::connect(&player, &Velmar::Player::ended, [] { Fail("session lost or refused"); });
    if (!player.join(QStringLiteral("127.0.0.1"), port, name))
        Fail("connect");
}

// _Exit runs no destructors and flushes no streams, so figures already printed are flushed by hand
// first.
void Fail(const char* what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

} // namespace mdlJoining
