// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"

#include <QByteArray>
#include <QString>

#include <memory>

// How the measuring client talks to what it measures: Velmar's own frames, to a server or a relay
// or through a bridge, or the page's JSON, to Velmar_Web. The client plays and chats the same way
// over each; only the bytes differ.

// What one message said, as far as the client's play and chat need it.
struct Heard
{
    enum class What { Other, Joined, Players, Board, GameOver, Chat };
    What what = What::Other;
    int players = 0;         // Players: how many the roster holds
    Messages::Board board{}; // Board: the cells,
    bool mine = false;       // and whether it hands this player the turn
    bool closing = false;    // Chat: the closing line, whose number is the count of lines sent
    qint64 number = 0;
};

// A chat line as it goes on the wire, numbered in its digits: its bytes, where its digits end,
// and how many bytes each digit takes.
struct LineTemplate
{
    QByteArray wire;
    qsizetype digitsEnd = 0;
    qsizetype stride = 1;
};

// Each message is built by one call and sent by send(), so that a move can be timed from the
// moment its bytes leave, whatever it took to build them.
class Speech
{
public:
    virtual ~Speech() = default;

    // The bytes that ask to join under name; next() says Joined once the other side took him.
    virtual QByteArray hello(const QString& name) = 0;
    // The bytes that play cell on board, the board that last handed this player the turn.
    virtual QByteArray move(const Messages::Board& board, int cell) = 0;
    // The line of this player that holds typed: the player's name, ":>" and typed.
    virtual LineTemplate line(const QString& typed) = 0;
    virtual void send(QByteArrayView wire) = 0;
    // What has come; wait: until something comes. False once the other side has gone.
    virtual bool receive(bool wait) = 0;
    // The next whole message that has come; false when there is none yet.
    virtual bool next(Heard& heard) = 0;
};

// Velmar's frames, as every desktop client speaks them: carrier "tcp" on a TCP connection, "enet"
// in reliable ENet packets, "ws" in WebSocket binary messages to a bridge; port on 127.0.0.1.
std::unique_ptr<Speech> Frames(const char* carrier, quint16 port);

// The number at the end of a chat line, and whether the closing tag stands before it: text holds
// the line in code units of stride bytes each, little-endian.
Heard ChatLine(QByteArrayView text, qsizetype stride);
// What a chat line's sender types: the closing tag or none and the number, after filler up to the
// line's length for a player of that name.
QString Typed(const QString& name, bool closing, qint64 number);
// Counts one up in the digits of a line that end at digitsEnd, stride bytes each.
void CountUp(char* digitsEnd, qsizetype stride);
