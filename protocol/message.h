// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtEndian>

#include <array>
#include <concepts>
#include <cstring>
#include <functional>

// The four application messages and the buffer operations that build and read them. A message is
// the type byte followed by its fields back to back; the caller keeps a running offset.
namespace Messages {

inline constexpr quint8 PACKET_CHAT = 1;
inline constexpr quint8 PACKET_BOARD = 2;
inline constexpr quint8 PACKET_GAMEOVER = 3;
inline constexpr quint8 PACKET_PLAYERLIST = 6;

inline constexpr quint8 EmptyCell = 255;
using Board = std::array<quint8, 9>;

struct PlayerEntry
{
    QString Name;
    qint32 PlayerId = 0;
    quint8 Symbol = 0;
};

// A name is cut to what a label can show. Every join sends every player the whole list, so long
// names would let a stranger who joins again and again make the server owe each player hundreds
// of megabytes; at this length the lists of a whole run come to some 17 MB.
inline constexpr qsizetype MaxNameLength = 256;
// The name as the server keeps it: its first MaxNameLength code units, one fewer where the last
// of them would leave half of a surrogate pair behind.
QString CutName(const QString& name);

QByteArray NewMessage(qsizetype& offset);

// Writes size bytes at offset, growing the message as needed; offset moves past them.
bool AppendBytes(QByteArray& message, const void* bytes, qsizetype size, qsizetype& offset);
// u32 count of UTF-16 code units, then the units as u16, little-endian.
bool AppendString(QByteArray& message, const QString& text, qsizetype& offset);

// Copies size bytes from offset; copies nothing and leaves offset alone if fewer remain. Inline,
// as are ReadType and ReadStringUnits: a relayed chat line goes through all three.
inline bool ReadBytes(QByteArrayView data, void* destination, qsizetype size, qsizetype& offset)
{
    if (size < 0 || offset < 0 || size > data.size() - offset)
        return false;
    if (size > 0)
        std::memcpy(destination, data.constData() + offset, size_t(size));
    offset += size;
    return true;
}
// Fails, leaving offset alone, unless the whole string remains.
bool ReadString(QByteArrayView data, QString& text, qsizetype& offset);

// Integers travel as their little-endian bytes, whatever the host's order.
template <std::integral T> bool AppendBytes(QByteArray& message, T value, qsizetype& offset)
{
    const T wire = qToLittleEndian(value);
    return AppendBytes(message, &wire, sizeof wire, offset);
}

template <std::integral T> bool ReadBytes(QByteArrayView data, T& value, qsizetype& offset)
{
    T wire;
    if (!ReadBytes(data, &wire, sizeof wire, offset))
        return false;
    value = qFromLittleEndian(wire);
    return true;
}

// The same check as ReadString without reading the text out: units are the string's code units
// where they lie.
inline bool ReadStringUnits(QByteArrayView data, QByteArrayView& units, qsizetype& offset)
{
    qsizetype at = offset;
    quint32 count = 0;
    if (!ReadBytes(data, count, at))
        return false;
    // Checked against what remains, so that nothing is allocated for a count that lies.
    if (qint64(count) * 2 > data.size() - at)
        return false;
    units = data.sliced(at, 2 * qsizetype(count));
    offset = at + units.size();
    return true;
}

// The type byte that every message begins with, offset then past it; 0, which is no message's
// type, for an empty one. What each receiver dispatches on.
inline quint8 ReadType(QByteArrayView data, qsizetype& offset)
{
    offset = 0;
    quint8 type = 0;
    ReadBytes(data, type, offset);
    return type;
}

// The fields of each layout, written and read here and nowhere else. Each reader takes what its
// layout names from offset and stops at the first field that is not all there.
bool AppendBoard(QByteArray& message, const Board& board, qsizetype& offset);
bool ReadBoard(QByteArrayView data, Board& board, qsizetype& offset);
bool AppendEntry(QByteArray& message, const PlayerEntry& entry, qsizetype& offset);
bool ReadEntry(QByteArrayView data, PlayerEntry& entry, qsizetype& offset);
// The fewest bytes an entry takes: a symbol, an id and an empty name.
inline constexpr qsizetype MinEntrySize = 1 + 4 + 4;

// The longest text a player types into a chat line: what the desktop client's entry takes (a line
// edit's own limit), and what the gateway takes from a page.
inline constexpr qsizetype MaxTypedChatLength = 32767;

// A chat line as a player composes it: his name and ":>" in front of what he typed, on one line,
// each line break in a pasted text made a space, so that no line can pass for a result or a
// notice on the next row of the log.
QString ComposeChatLine(const QString& name, const QString& typed);

// Whole messages as they are sent.
QByteArray NewChat(const QString& line); // both ways
// The line ComposeChatLine makes of them, composed straight into its message.
QByteArray NewChat(const QString& name, const QString& typed);
QByteArray NewMove(const Board& board);                      // to the server: the cells alone
QByteArray NewTurn(const Board& board, qint32 nextPlayerId); // to the players
QByteArray NewGameOver(const QString& result);
QByteArray NewPlayerList(const QList<PlayerEntry>& players);

// The board to the players, after the type byte.
bool ReadTurn(QByteArrayView data, Board& board, qint32& nextPlayerId, qsizetype& offset);
// The player list, after the type byte: entries becomes one fresh entry for each the list claims
// and its bytes could hold, and each is filled in order; whole(i) runs once entry i is read.
bool ReadPlayerList(QByteArrayView data, QList<PlayerEntry>& entries, qsizetype& offset,
                    const std::function<void(qsizetype)>& whole = {});

} // namespace Messages
