// SPDX-License-Identifier: GPL-3.0-or-later
#include "message.h"

#include <algorithm>

namespace Messages {

namespace {

// A new message holding its type byte; offset is left behind it.
QByteArray NewTyped(quint8 type, qsizetype& offset)
{
    QByteArray message = NewMessage(offset);
    AppendBytes(message, type, offset);
    return message;
}

QByteArray NewText(quint8 type, const QString& text)
{
    qsizetype offset;
    QByteArray message = NewMessage(offset);
    // Its whole size at once: a burst of chat makes thousands a second.
    message.reserve(qsizetype(sizeof type + sizeof(quint32)) + 2 * text.size());
    AppendBytes(message, type, offset);
    AppendString(message, text, offset);
    return message;
}

} // namespace

QByteArray NewMessage(qsizetype& offset)
{
    offset = 0;
    return {};
}

bool AppendBytes(QByteArray& message, const void* bytes, qsizetype size, qsizetype& offset)
{
    if (size < 0 || offset < 0)
        return false;
    // A gap before offset would hold whatever the allocation held: it is zeroed.
    if (offset > message.size())
        message.append(offset - message.size(), '\0');
    if (offset + size > message.size())
        message.resize(offset + size);
    if (size > 0)
        std::memcpy(message.data() + offset, bytes, size_t(size));
    offset += size;
    return true;
}

bool AppendString(QByteArray& message, const QString& text, qsizetype& offset)
{
    const qsizetype units = text.size();
    if (units > qsizetype(UINT32_MAX) || offset < 0)
        return false;
    qsizetype at = offset;
    if (!AppendBytes(message, quint32(units), at))
        return false;
    message.resize(std::max(message.size(), at + 2 * units));
    qToLittleEndian<quint16>(text.utf16(), units, message.data() + at);
    offset = at + 2 * units;
    return true;
}

bool ReadString(QByteArrayView data, QString& text, qsizetype& offset)
{
    QByteArrayView units;
    if (!ReadStringUnits(data, units, offset))
        return false;
    QString read(units.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<quint16>(units.data(), read.size(), read.data());
    text = std::move(read);
    return true;
}

bool AppendBoard(QByteArray& message, const Board& board, qsizetype& offset)
{
    return AppendBytes(message, board.data(), qsizetype(board.size()), offset);
}

bool ReadBoard(QByteArrayView data, Board& board, qsizetype& offset)
{
    return ReadBytes(data, board.data(), qsizetype(board.size()), offset);
}

bool AppendEntry(QByteArray& message, const PlayerEntry& entry, qsizetype& offset)
{
    return AppendBytes(message, entry.Symbol, offset) &&
           AppendBytes(message, entry.PlayerId, offset) &&
           AppendString(message, entry.Name, offset);
}

bool ReadEntry(QByteArrayView data, PlayerEntry& entry, qsizetype& offset)
{
    return ReadBytes(data, entry.Symbol, offset) && ReadBytes(data, entry.PlayerId, offset) &&
           ReadString(data, entry.Name, offset);
}

QString CutName(const QString& name)
{
    qsizetype kept = std::min(name.size(), MaxNameLength);
    if (kept < name.size() && name[kept - 1].isHighSurrogate() && name[kept].isLowSurrogate())
        --kept;
    return name.left(kept);
}

namespace {

// CR, LF, NEL, and the line and paragraph separators.
bool IsLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || (unit & 0xFFFE) == 0x2028;
}

// The units of a composed line, handed to put a run at a time: CR LF is one space, as every other
// break is.
template <typename Put> void ComposeUnits(const QString& name, const QString& typed, Put put)
{
    put(QStringView(name));
    put(QStringView(u":>"));
    const QStringView units(typed);
    qsizetype plain = 0; // where the run of units taken as they are began
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (!IsLineBreak(units[i].unicode()))
            continue;
        put(units.sliced(plain, i - plain));
        if (units[i] == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n')
            ++i;
        put(QStringView(u" "));
        plain = i + 1;
    }
    put(units.sliced(plain));
}

qsizetype ComposedMost(const QString& name, const QString& typed)
{
    return name.size() + 2 + typed.size();
}

} // namespace

QString ComposeChatLine(const QString& name, const QString& typed)
{
    QString line(ComposedMost(name, typed), Qt::Uninitialized);
    QChar* out = line.data();
    ComposeUnits(name, typed,
                 [&out](QStringView run) { out = std::copy(run.begin(), run.end(), out); });
    line.truncate(out - line.constData());
    return line;
}

QByteArray NewChat(const QString& line)
{
    return NewText(PACKET_CHAT, line);
}

// Composed straight into the message, as AppendString lays a text out: its count of units, then
// the units, the count written once they are.
QByteArray NewChat(const QString& name, const QString& typed)
{
    const qsizetype most = ComposedMost(name, typed);
    qsizetype offset;
    QByteArray message = NewMessage(offset);
    message.reserve(qsizetype(sizeof(quint8) + sizeof(quint32)) + 2 * most);
    AppendBytes(message, PACKET_CHAT, offset);
    qsizetype countAt = offset;
    message.resize(countAt + qsizetype(sizeof(quint32)) + 2 * most);
    char* const units = message.data() + countAt + qsizetype(sizeof(quint32));
    char* out = units;
    ComposeUnits(name, typed, [&out](QStringView run) {
        if (run.isEmpty()) // a null text has no units to point at
            return;
        qToLittleEndian<quint16>(run.utf16(), run.size(), out);
        out += 2 * run.size();
    });
    message.truncate(out - message.constData());
    AppendBytes(message, quint32((out - units) / 2), countAt);
    return message;
}

QByteArray NewMove(const Board& board)
{
    qsizetype offset;
    QByteArray message = NewTyped(PACKET_BOARD, offset);
    AppendBoard(message, board, offset);
    return message;
}

QByteArray NewTurn(const Board& board, qint32 nextPlayerId)
{
    qsizetype offset;
    QByteArray message = NewTyped(PACKET_BOARD, offset);
    AppendBoard(message, board, offset);
    AppendBytes(message, nextPlayerId, offset);
    return message;
}

QByteArray NewGameOver(const QString& result)
{
    return NewText(PACKET_GAMEOVER, result);
}

QByteArray NewPlayerList(const QList<PlayerEntry>& players)
{
    qsizetype offset;
    QByteArray message = NewTyped(PACKET_PLAYERLIST, offset);
    // The last index, not the count.
    AppendBytes(message, qint16(players.size() - 1), offset);
    for (const PlayerEntry& entry : players)
        AppendEntry(message, entry, offset);
    return message;
}

bool ReadTurn(QByteArrayView data, Board& board, qint32& nextPlayerId, qsizetype& offset)
{
    return ReadBoard(data, board, offset) && ReadBytes(data, nextPlayerId, offset);
}

bool ReadPlayerList(QByteArrayView data, QList<PlayerEntry>& entries, qsizetype& offset,
                    const std::function<void(qsizetype)>& whole)
{
    qint16 last = 0;
    if (!ReadBytes(data, last, offset))
        return false;
    // The count is the last index; a negative one leaves no entry at all. No more entries are
    // made than the bytes that remain could hold, whatever the count says.
    const qsizetype room = (data.size() - offset) / MinEntrySize;
    entries = QList<PlayerEntry>(std::clamp<qsizetype>(last + 1, 0, room));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!ReadEntry(data, entries[i], offset))
            return false;
        if (whole)
            whole(i);
    }
    return qsizetype(last) + 1 <= entries.size();
}

} // namespace Messages
