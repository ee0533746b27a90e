// SPDX-License-Identifier: GPL-3.0-or-later
#include "server_messages.h"

using namespace Messages;

// Builds the expected messages of the server from plain values. A message starts with its type
// byte, and its fields follow in order, numbers going through AppendInt and texts through
// AppendText, so the byte order is settled in one place.
void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '[' << bytes.toHex(' ').toStdString() << ']';
}

Board Cells(std::string_view picture)
{
    Board board{};
    // A picture shorter than the board makes at() throw; characters beyond the last cell are
    // ignored.
    for (size_t cell = 0; cell < board.size(); ++cell)
        board[cell] = picture.at(cell) == '.' ? EmptyCell : quint8(picture.at(cell) - '0');
    return board;
}

namespace {

void AppendInt(QByteArray& message, qint64 value, int size)
{
    // Lowest byte first: 0x0102 in 2 bytes becomes 02 01, and -1 becomes FF FF.
    for (int byte = 0; byte < size; ++byte)
        message.append(char((value >> (8 * byte)) & 0xFF));
}

void AppendText(QByteArray& message, const QString& text)
{
    // The length counts UTF-16 units, not bytes: "Ann" gives 03 00 00 00, then 41 00 6E 00 6E 00.
    AppendInt(message, text.size(), 4);
    for (const QChar unit : text)
        AppendInt(message, unit.unicode(), 2);
}

QByteArray WithCells(const Board& board)
{
    QByteArray message(1, char(PACKET_BOARD));
    for (const quint8 cell : board)
        message.append(char(cell));
    return message;
}

} // namespace

QByteArray MoveMessage(const Board& board)
{
    return WithCells(board);
}

QByteArray BoardMessage(const Board& board, qint32 nextPlayerId)
{
    QByteArray message = WithCells(board);
    AppendInt(message, nextPlayerId, 4);
    return message;
}

QByteArray TextMessage(quint8 type, const QString& text)
{
    QByteArray message(1, char(type));
    AppendText(message, text);
    return message;
}

QByteArray PlayerListMessage(const std::vector<PlayerEntry>& entries)
{
    QByteArray message(1, char(PACKET_PLAYERLIST));
    // The field holds the last index rather than the count: two entries give 01 00, and an empty
    // list gives -1, sent as FF FF.
    AppendInt(message, qint64(entries.size()) - 1, 2);
    for (const PlayerEntry& entry : entries) {
        message.append(char(entry.Symbol));
        AppendInt(message, entry.PlayerId, 4);
        AppendText(message, entry.Name);
    }
    return message;
}
