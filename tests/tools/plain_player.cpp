#include "plain_player.h"

#include "message.h"
#include "sessions.h"

#include <QCoreApplication>

#include <algorithm>

PlainPlayer::PlainPlayer(const QString& name) : client_(JoinSession(Velmar::Port, name, *this)) {}

void PlainPlayer::ConnectComplete(Session::Result result)
{
    if (result != Session::Result::Ok)
        QCoreApplication::exit(2);
}

void PlainPlayer::TerminateSession(Session::Result)
{
    QCoreApplication::exit(1);
}

void PlainPlayer::Receive(const QByteArray& data, qint32)
{
    qsizetype offset = 0;
    quint8 type = 0;
    if (!ReadBytes(data, type, offset))
        return;
    if (type == PACKET_PLAYERLIST && id_ == 0)
        TakeOwnEntry(data, offset);
    else if (type == PACKET_BOARD)
        MoveIfNamed(data, offset);
}

// The newest entry of the first list is this player's own.
void PlainPlayer::TakeOwnEntry(const QByteArray& data, qsizetype offset)
{
    qint16 last = 0;
    ReadBytes(data, last, offset);
    PlayerEntry entry;
    for (int i = 0; i <= last; ++i) {
        if (!ReadBytes(data, entry.Symbol, offset) || !ReadBytes(data, entry.PlayerId, offset) ||
            !ReadString(data, entry.Name, offset))
            return;
    }
    symbol_ = entry.Symbol;
    id_ = entry.PlayerId;
}

void PlainPlayer::MoveIfNamed(const QByteArray& data, qsizetype offset)
{
    Board board;
    qint32 next = 0;
    if (!ReadBytes(data, board.data(), qsizetype(board.size()), offset) ||
        !ReadBytes(data, next, offset) || next != id_ || id_ == 0)
        return;
    const auto free = std::find(board.begin(), board.end(), EmptyCell);
    if (free == board.end())
        return;
    *free = symbol_;
    qsizetype at = 0;
    QByteArray move = NewMessage(at);
    AppendBytes(move, PACKET_BOARD, at);
    AppendBytes(move, board.data(), qsizetype(board.size()), at);
    client_->Send(move, 0, Session::SendGuaranteed | Session::SendNoLoopback);
}
