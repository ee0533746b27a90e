// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "browser.h"
#include "chatlog.h"
#include "journal.h"
#include "player.h"
#include "token.h"

#include <QPointer>
#include <QTimer>

#include <optional>

// A browser's player on the Velmar server, and its place in the game for as long as the page may
// come back to it. When the page's WebSocket goes, the player stays in the session for the hold
// time, and what it is told meanwhile is kept: the roster, the board and the turn, and the lines
// the page's log would show. A page that comes back with the seat's token within that time gets it
// all at once; when the time is up, the player leaves as a browser that leaves does.
//
//   Joining ──joined──► Seated ──its page goes──► Away
//      │                  │ ◄──────resume()─────── │
//      │ leaves,          └──────────┬─────────────┘
//      │ refused, closed   leaves, lost, closed, or the hold runs out
//      ▼                             ▼
//   NeverSeated                     Over
class Seat : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString serverHost;
        quint16 serverPort = 0; // 0: it joins once join() says where
        int holdMs = 0;         // 0: none, the player leaves with its page
        int silenceMs = 0;      // how long the gateway takes to notice a page that fell silent
        // In tables mode: the table's name in the journal ("table 3"), its invite link and code.
        QString table = {};
        QString invite = {};
        QString code = {};
    };
    enum class Phase {
        Joining,     // waits to be told where, or for the server's answer
        Seated,      // has its place, and a page plays on it
        Away,        // has its place, held for a page that may come back
        NeverSeated, // over before it had its place
        Over,        // over after it had it
    };
    // How a seat came to be over.
    enum class End { Left, HoldRanOut, Refused, Lost, Closed };

    // Joins the session with the name, already cut as the server cuts it, for browser.
    Seat(const QString& name, Browser* browser, const Settings& settings, const Journal& journal,
         QObject* parent = nullptr);
    ~Seat() override;

    // Whether its player has its place in the session.
    bool isJoined() const { return phase_ == Phase::Seated || phase_ == Phase::Away; }
    // Whether its player has had its place, lost or not.
    bool hasJoined() const { return isJoined() || phase_ == Phase::Over; }
    bool isOver() const { return phase_ == Phase::NeverSeated || phase_ == Phase::Over; }
    const QString& name() const { return name_; }
    // Once over().
    End ending() const { return ending_; }
    // Whether no page plays on it now.
    bool isAway() const { return phase_ == Phase::Away || isOver(); }
    // Compares in constant time; only a seat in the session can be come back to.
    bool matches(const Token& token) const { return isJoined() && token_.matches(token); }

    // The page comes back: it is given everything at once, and a page that played here until now
    // is told and let go.
    void resume(Browser* browser);
    // Joins the session at the port of this machine's table server, or is refused for want of one
    // (port 0).
    void join(quint16 port);
    // The table is over: its page is told why, in text, and the player leaves.
    void close(const QByteArray& text);

signals:
    // Its player has left the session, or was refused or lost it: the gateway may let it go.
    void over();

private:
    void enter(Phase phase);
    void attach(Browser* browser);
    void detach();
    void drop();
    void leave(End ending = End::Left);
    void finish(End ending);
    void onJoined();
    void onEnded(Session::Result reason);
    void onGameOver(const QString& result);
    void say(const QByteArray& text);
    void note(const QString& what) const;

    Settings settings_;
    Journal journal_;
    QString name_;
    Token token_ = Token::Make();
    Velmar::Player player_;
    ChatLog log_;
    QPointer<Browser> browser_;
    QTimer hold_; // runs while away
    Phase phase_ = Phase::Joining;
    End ending_ = End::Left;
};

// The board a game ended on, from the board the player last saw and the symbol of the player who
// made the last move: the server sends the other player no board with that move. None where it
// cannot be told: where the winner had two cells that each made a line.
std::optional<Messages::Board> FinishedBoard(const Messages::Board& seen, quint8 mover);
