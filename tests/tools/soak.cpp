// SPDX-License-Identifier: GPL-3.0-or-later
#include "soak.h"

#include "server_process.h"
#include "soak_player.h"

#include <QEventLoop>
#include <QTimer>

#include <iostream>

namespace {

// A soak that hears nothing for this long has stalled.
constexpr int StallMs = 10'000;

// Runs the event loop until done says so, for as long as the players keep hearing from the server.
bool Await(const std::function<bool()>& done, const std::function<qint64()>& heard)
{
    QEventLoop loop;
    QTimer check, stall;
    qint64 before = heard();
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        const qint64 now = heard();
        // Compared with the total at the previous tick, not with the time of the last message, so
        // a stall is noticed between about 10 and 20 s after it begins.
        if (now == before)
            loop.quit();
        before = now;
    });
    check.start(20);
    stall.start(StallMs);
    loop.exec();
    // Asked again because either timer may have ended the loop: this tells success from a stall.
    return done();
}

} // namespace

// Plays both sides from one seed, so that each player can work out what the other sends and what
// the server must answer.
int Soak(const QString& serverBinary, int games, quint32 seed)
{
    ServerProcess server(serverBinary);
    if (!server.Start()) {
        std::cerr << "the server did not start hosting\n";
        return 1;
    }
    const qint64 residentAtStart = server.ResidentKiB();
    SoakPlayer ann(0, seed, games), bob(1, seed, games);
    const auto failed = [&] { return !ann.failure().isEmpty() || !bob.failure().isEmpty(); };
    const auto heard = [&] { return ann.messages() + bob.messages(); };

    ann.Join();
    // Ann must be in before Bob starts, as she expects to be first on the roster. The constant 0
    // never changes, so the first stall tick ends this wait, after 10 s.
    bool finished = Await([&] { return ann.joined() || failed(); }, [] { return 0; });
    bob.Join();
    // The wait also ends on a failure, so that is ruled out separately; if Ann never got in, there
    // is no second wait.
    finished = finished && Await([&] { return (ann.done() && bob.done()) || failed(); }, heard) &&
               !failed();
    const qint64 residentAtEnd = server.ResidentKiB();

    for (const SoakPlayer* player : {&ann, &bob}) {
        if (!player->failure().isEmpty())
            std::cerr << player->failure().toStdString() << '\n';
    }
    if (!finished && !failed())
        std::cerr << "the soak stalled: nothing arrived for " << StallMs / 1000 << " s\n";
    std::cout << "games: " << games << (finished ? "" : " (not all played)") << '\n'
              << "messages: " << heard() << '\n'
              << "mismatches: " << ann.mismatches() + bob.mismatches() << '\n'
              << "server RSS at start: " << residentAtStart << " kB\n"
              << "server RSS at end: " << residentAtEnd << " kB\n";
    // The conditional applies to the whole && chain: a server that died after its last answer also
    // makes the status 1.
    return finished && ann.mismatches() + bob.mismatches() == 0 && server.IsRunning() ? 0 : 1;
}
