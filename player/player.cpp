// SPDX-License-Identifier: GPL-3.0-or-later
#include "player.h"

#include "join.h"

using namespace Messages;

namespace Velmar {

Player::Player(QObject* parent) : QObject(parent)
{
    board_.fill(EmptyCell);
}

Player::~Player()
{
    leave();
}

bool Player::join(const QString& host, quint16 port, const QString& name,
                  const Session::Timings& timings)
{
    // The old client goes first, so none of its events can reach the state set below.
    leave();
    // Nothing an earlier session said holds in this one.
    roster_.clear();
    symbol_ = NoSymbol;
    board_.fill(EmptyCell);
    nextPlayerId_ = 0;
    myTurn_ = false;
    client_ = JoinSession(host, port, name, *this, timings);
    return client_ != nullptr;
}

qint32 Player::id() const
{
    // Zero stands for having no client; readTurn relies on that.
    return client_ ? client_->PlayerId() : 0;
}

bool Player::move(int cell)
{
    // The range is tested before the cell is used as an index.
    if (!myTurn_ || cell < 0 || cell >= int(board_.size()) || board_[size_t(cell)] != EmptyCell ||
        symbol_ == NoSymbol)
        return false;
    Board next = board_;
    next[size_t(cell)] = symbol_;
    // Board and turn change only once the send succeeded, so after a failed one the same move can
    // be tried again.
    if (!send(NewMove(next)))
        return false;
    // As the desktop client does: painted at once, the turn gone until the server names us again.
    board_ = next;
    myTurn_ = false;
    return true;
}

bool Player::chat(const QString& line)
{
    return send(NewChat(line));
}

bool Player::chat(const QString& name, const QString& typed)
{
    return send(NewChat(name, typed));
}

bool Player::send(const QByteArray& message)
{
    return joined_ && client_->Send(message) == Session::Result::Ok;
}

void Player::leave()
{
    if (!client_)
        return;
    client_->UnRegisterMessageHandler();
    client_->Close();
    // A slot of ours may leave from inside one of the client's own events: it must outlive that.
    if (handling_ > 0)
        client_.release()->deleteLater();
    client_.reset();
    joined_ = false;
}

void Player::ConnectComplete(Session::Result result)
{
    const Handling handling(handling_);
    if (result != Session::Result::Ok)
        return end(result);
    joined_ = true;
    emit joined();
}

void Player::TerminateSession(Session::Result result)
{
    const Handling handling(handling_);
    end(result);
}

void Player::end(Session::Result reason)
{
    // Cleared before the signal: a slot may call join() again, and clearing afterwards would
    // overwrite the new session's state. The client itself stays until leave() or the next join().
    joined_ = false;
    myTurn_ = false;
    emit ended(reason);
}

void Player::Receive(QByteArrayView data, qint32)
{
    const Handling handling(handling_);
    arrived(data);
    qsizetype offset = 0;
    QString text;
    // ReadType moves offset past the type, so each case reads on from there. A text that cannot be
    // read emits nothing.
    switch (ReadType(data, offset)) {
    case PACKET_CHAT:
        if (ReadString(data, text, offset))
            emit chatReceived(text);
        break;
    case PACKET_BOARD:
        readTurn(data, offset);
        break;
    case PACKET_GAMEOVER:
        if (ReadString(data, text, offset))
            emit gameOver(text);
        break;
    case PACKET_PLAYERLIST:
        readPlayerList(data, offset);
        break;
    default:
        break;
    }
}

// Only a whole list counts; the own symbol is that of the entry with the own id.
void Player::readPlayerList(QByteArrayView data, qsizetype& offset)
{
    QList<PlayerEntry> entries;
    if (!ReadPlayerList(data, entries, offset))
        return;
    roster_ = std::move(entries);
    for (const PlayerEntry& entry : roster_) {
        // The first list naming the own id settles the symbol until the next join(): with id 3, an
        // entry of id 3 and symbol 1 makes it 1, and later lists leave it so.
        if (entry.PlayerId == id() && symbol_ == NoSymbol)
            symbol_ = entry.Symbol;
    }
    emit rosterChanged();
}

void Player::readTurn(QByteArrayView data, qsizetype& offset)
{
    // Read into locals, so a message that fails to read leaves board, next player and turn as they
    // were.
    Board board;
    qint32 next = 0;
    if (!ReadTurn(data, board, next, offset))
        return;
    board_ = board;
    nextPlayerId_ = next;
    // With id 3, a next of 3 gives the turn. With no id yet, a next of 0 would match too, hence
    // the second test.
    myTurn_ = next == id() && id() != 0;
    emit boardChanged();
}

} // namespace Velmar
