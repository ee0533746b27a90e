// SPDX-License-Identifier: GPL-3.0-or-later
#include "relays.h"

#include "message.h"

#include <cstdio>

using namespace Messages;

namespace Relays {

namespace {

using Session::Wire::Kind;

// Counts CONNECT frames over the life of the process and is never reset, so the game starts once.
int Joined = 0;

// Ids on the wire start at 1: player 0 is 1, player 1 is 2.
qint32 IdOf(int player)
{
    return qint32(player + 1);
}

void ToBoth(QByteArrayView frame, const Out& out)
{
    for (int player = 0; player < Players; ++player)
        out(player, frame);
}

} // namespace

void SayReady()
{
    std::printf("ready\n");
    // Standard output to a pipe is fully buffered, so without the flush a waiting driver would not
    // see the line.
    std::fflush(stdout);
}

void Handle(int from, Kind kind, QByteArrayView body, QByteArrayView frame, const Out& out)
{
    if (kind == Kind::Connect) {
        // The encoded frame is a temporary that dies with this statement, so out must copy or send
        // the bytes before it returns. ACCEPT goes first, ahead of the list and the board.
        out(from, Session::Wire::EncodeFrame(Kind::Accept, Session::Wire::EncodeInt(IdOf(from))));
        if (++Joined == Players) {
            ToBoth(Session::Wire::EncodeFrame(Kind::Data,
                                              NewPlayerList({{QStringLiteral("A"), IdOf(0), 0},
                                                             {QStringLiteral("B"), IdOf(1), 1}})),
                   out);
            Board empty;
            empty.fill(EmptyCell);
            ToBoth(Session::Wire::EncodeFrame(Kind::Data, NewTurn(empty, IdOf(0))), out);
        }
        return;
    }
    if (kind != Kind::Data)
        return;
    qsizetype offset = 0;
    quint8 type = 0;
    Board board;
    // Both reads share offset, so the type must be read before the board. With two players, 1 -
    // from is the other one.
    if (ReadBytes(body, type, offset) && type == PACKET_BOARD && ReadBoard(body, board, offset))
        return ToBoth(Session::Wire::EncodeFrame(Kind::Data, NewTurn(board, IdOf(1 - from))), out);
    ToBoth(frame, out);
}

void HandleAll(int from, Session::Wire::FrameReader& reader, const Out& out)
{
    Kind kind;
    QByteArrayView body;
    while (reader.next(kind, body) == Session::Wire::FrameReader::Status::Frame) {
        // The header lies just before the body in the reader's buffer, so stepping back over it
        // gives the whole frame without a copy.
        const QByteArrayView frame(body.data() - Session::Wire::HeaderSize,
                                   body.size() + Session::Wire::HeaderSize);
        Handle(from, kind, body, frame, out);
    }
}

} // namespace Relays
