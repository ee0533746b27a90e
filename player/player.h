// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "message.h"
#include "session.h"

#include <QList>
#include <QObject>

#include <memory>

namespace Velmar {

// A player without a window: it joins a server as the desktop client does, keeps what the server
// has told it, and moves by naming a cell. The bot, the web gateway, the test peers and the
// benchmarks all play through it.
class Player : public QObject, private Session::DirectPlay8Event
{
    Q_OBJECT

public:
    static constexpr quint8 NoSymbol = 255;

    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    // Starts to join; joined() or ended() follows. False when it could not even start.
    bool join(const QString& host, quint16 port, const QString& name,
              const Session::Timings& timings = {});
    // Puts the own symbol on an empty cell (0 to 8) when it is this player's turn, and sends the
    // board; anything else sends nothing and returns false.
    bool move(int cell);
    // One chat line, sent as it is: the desktop client puts "name:>" in front.
    bool chat(const QString& line);
    // What a player typed, sent as the line the desktop client composes of it and his name.
    bool chat(const QString& name, const QString& typed);
    // Leaves the session; nothing is reported after this.
    void leave();

    bool isJoined() const { return joined_; }
    qint32 id() const;
    // Every entry the server has listed, in its order; the own one holds id().
    const QList<Messages::PlayerEntry>& roster() const { return roster_; }
    quint8 symbol() const { return symbol_; }
    const Messages::Board& board() const { return board_; }
    qint32 nextPlayerId() const { return nextPlayerId_; }
    bool myTurn() const { return myTurn_; }

signals:
    void joined();
    // The session would not start, was refused, or was lost; never after leave().
    void ended(Session::Result reason);
    void rosterChanged();
    // After every board message; myTurn() says whether this player is to move.
    void boardChanged();
    void chatReceived(const QString& line);
    void gameOver(const QString& result);

protected:
    // Any message at all: for a test's player, which must say what no well-behaved player would.
    bool send(const QByteArray& message);
    // Every message as it arrived, before it is read; the view is valid for the call only.
    virtual void arrived(QByteArrayView /*message*/) {}

private:
    void ConnectComplete(Session::Result result) override;
    void Receive(QByteArrayView data, qint32 senderId) override;
    void TerminateSession(Session::Result result) override;

    // Counts the client's events under way, for as long as one runs.
    struct Handling
    {
        explicit Handling(int& depth) : depth_(depth) { ++depth_; }
        ~Handling() { --depth_; }
        int& depth_;
    };

    void readPlayerList(QByteArrayView data, qsizetype& offset);
    void readTurn(QByteArrayView data, qsizetype& offset);
    void end(Session::Result reason);

    std::unique_ptr<Session::Client> client_;
    int handling_ = 0;
    bool joined_ = false;
    QList<Messages::PlayerEntry> roster_;
    quint8 symbol_ = NoSymbol;
    Messages::Board board_;
    qint32 nextPlayerId_ = 0;
    bool myTurn_ = false;
};

} // namespace Velmar
