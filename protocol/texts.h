// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What a player is shown alike in the desktop client and on the gateway's page: the caption, the
// log's own lines, and the rule by which the log holds what it is told.
namespace Texts {

inline const QString Caption = QStringLiteral("Tic-Tac-Toe client");

inline const QString ConnectedLine = QStringLiteral("**Connected to Tic-Tac-Toe server**");
inline const QString LostLine = QStringLiteral(
    "*** Connection with server lost. Clicking on the buttons now will generate an error***");
// Once the server has had more than two players: nobody's moves go on from then.
inline const QString FullRosterLine = QStringLiteral(
    "*** This server has had more than two players. No moves are passed on until it is "
    "restarted: ask whoever runs it to start it again ***");

// Past this many characters the log starts again with the newest line; each line counts with
// its CR LF, and a line the log could not hold even on its own empties it and is not shown.
inline constexpr qsizetype LogLimit = 30000;
inline constexpr qsizetype LineBreak = 2; // CR LF

struct Logged
{
    bool cleared = false; // the log started again before the line
    bool shown = true;
};

// What the log makes of a line of length characters (its CR LF not counted), held: what it holds.
inline Logged Log(qsizetype& held, qsizetype length)
{
    const qsizetype counted = length + LineBreak;
    Logged logged;
    if (held + counted > LogLimit) {
        held = 0;
        logged.cleared = true;
    }
    logged.shown = counted <= LogLimit;
    if (logged.shown)
        held += counted;
    return logged;
}

} // namespace Texts
