// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands.h"
#include "journal.h"
#include "levels.h"
#include "seat.h"
#include "token.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <memory>
#include <variant>
#include <vector>

class Bot;
class QProcess;

// Tables mode (--tables N): every game at a table of its own, on a fresh table server that the
// gateway starts on loopback when the table is made and stops when its game is over. A server
// hosts one session and keeps every player who ever joined it; a fresh one per pair keeps that
// true for everybody. The seats are the gateway's; the tables say where each one joins.
class Tables : public QObject
{
public:
    // So many a second, and as many at once.
    struct Rate
    {
        int burst = 0;
        int perSecond = 0;
    };
    struct Settings
    {
        int count = 0;   // tables at once
        QString program; // the table server's path
        int warm = 2;    // servers started ahead, so that a new game opens at once
        Rate starts{64, 16};
        Rate made{64, 16};
        Rate madeByAddress{16, 2};
        Rate joins{256, 64}; // tried by code, in all
    };
    struct Table;

    Tables(const Settings& settings, const Journal& journal, QObject* parent = nullptr);
    ~Tables() override;

    // Where a page that asks to sit goes: a new table, the table of its code, or a new one against
    // the computer; or why none.
    std::variant<Table*, Commands::Refusal> place(const Commands::Join& join,
                                                  const QHostAddress& from);
    // How a seat at table joins: its server, its name in the journal, its invite.
    Seat::Settings seatSettings(const Table& table, Seat::Settings settings,
                                const QByteArray& page) const;
    // The seat sits at table, and joins its server as soon as the table lets it.
    void sit(Table* table, Seat* seat);
    // A seat is over: its table may be too.
    void leave(Seat* seat);

    // Tables in play.
    int busy() const { return int(tables_.size()); }

private:
    struct Server;
    class Bucket
    {
    public:
        Bucket();
        explicit Bucket(Rate rate);
        bool take();
        bool isFull();

    private:
        void refill();
        Rate rate_;
        double tokens_ = 0;
        QElapsedTimer clock_;
    };

    Table* make(std::optional<Levels::Level> computer);
    std::unique_ptr<Server> start();
    void warmUp();
    void onOutput(Server* server);
    void onEnded(Server* server);
    void open(Table& table);
    void computerLost(Table& table, const QString& why);
    void over(Table& table, const QString& why);
    void stop(std::unique_ptr<Server> server);
    Table* find(int number);
    Table* tableOf(const Server* server);
    bool allowMade(const QHostAddress& from);
    void note(const QString& what) const;

    Settings settings_;
    Journal journal_;
    int made_ = 0; // tables numbered in the order made
    std::vector<std::unique_ptr<Table>> tables_;
    std::vector<std::unique_ptr<Server>> warm_;
    Bucket starts_;
    Bucket madeInAll_;
    Bucket joins_;
    QHash<QHostAddress, Bucket> madeBy_;
};
