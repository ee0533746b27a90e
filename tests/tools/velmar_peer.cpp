// SPDX-License-Identifier: GPL-3.0-or-later
// A protocol-level player of the game, run as its own process:
//   velmar_peer soak SERVER_BINARY [GAMES] [SEED]   two checking players play through the server
//   velmar_peer play NAME                           one plain player joins the server on this host
//   velmar_peer flood NAME                          joins and sends chat without end, never reading
#include "flooder.h"
#include "plain_player.h"
#include "soak.h"

#include <QCoreApplication>
#include <QTimer>

#include <iostream>

namespace {

// A player that a test forgot still ends by itself.
constexpr int PlayLifetimeMs = 120'000;
constexpr int FloodSeconds = 60;

int Usage()
{
    std::cerr << "usage: velmar_peer soak SERVER_BINARY [GAMES] [SEED]\n"
                 "       velmar_peer play NAME\n"
                 "       velmar_peer flood NAME\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QStringLiteral("soak")) {
        const int games = args.value(2, QStringLiteral("10000")).toInt();
        const quint32 seed = args.value(3, QStringLiteral("1")).toUInt();
        return games > 0 ? Soak(args[1], games, seed) : Usage();
    }
    if (args.size() == 2 && args[0] == QStringLiteral("play")) {
        PlainPlayer player(args[1]);
        QTimer::singleShot(PlayLifetimeMs, &app, [] { QCoreApplication::exit(3); });
        return app.exec();
    }
    if (args.size() == 2 && args[0] == QStringLiteral("flood"))
        return Flood(args[1], FloodSeconds);
    return Usage();
}
