// SPDX-License-Identifier: GPL-3.0-or-later
// The real Velmar_Web in tables mode on its own port, with the real table servers it starts, and
// players on bare WebSockets.
#include "gateway_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <deque>

#include <csignal>

namespace {

using namespace Qt::Literals::StringLiterals;

// A player on a bare WebSocket, from an address of its own when given one.
class Player
{
public:
    explicit Player(const QByteArray& first, const QHostAddress& from = QHostAddress::LocalHost)
    {
        raw_.bindTo(from);
        ok_ = raw_.upgrade(WebPort) && (raw_.send(TextFrame(first)), true);
    }

    bool isOk() const { return ok_; }
    const QList<QJsonObject>& messages()
    {
        const std::vector<ServerFrame>& frames = raw_.frames();
        for (; read_ < frames.size(); ++read_) {
            const ServerFrame& frame = frames[read_];
            if (frame.opcode == WebSocket::Opcode::Text)
                messages_ << PageMessages(QString::fromUtf8(frame.payload));
            // As a browser does, it answers the gateway's close.
            if (frame.opcode == WebSocket::Opcode::Close)
                raw_.send(ClientFrame(WebSocket::Opcode::Close, frame.payload));
        }
        return messages_;
    }
    // The last message with key.
    QJsonObject with(const char* key)
    {
        const QList<QJsonObject>& all = messages();
        const auto found = std::find_if(all.rbegin(), all.rend(), [key](const QJsonObject& m) {
            return m.contains(QLatin1String(key));
        });
        return found == all.rend() ? QJsonObject() : *found;
    }
    bool has(const char* key) { return !with(key).isEmpty(); }
    int boards()
    {
        const QList<QJsonObject>& all = messages();
        return int(std::count_if(all.begin(), all.end(),
                                 [](const QJsonObject& m) { return m.contains(u"board"); }));
    }
    bool myTurn() { return with("board").value(u"yourTurn"_s).toBool(); }
    QString code() { return with("invite").value(u"table"_s).toString(); }
    QString refusal() { return with("refused").value(u"refused"_s).toString(); }
    bool isClosed()
    {
        messages();
        return raw_.isClosed();
    }
    void send(const QByteArray& json) { raw_.send(TextFrame(json)); }
    void move(int cell)
    {
        movedAt_ = boards();
        send("{\"move\":" + QByteArray::number(cell) + '}');
    }
    // It is this player's turn on a board that came after its last move.
    bool mayMove() { return boards() > movedAt_ && myTurn(); }
    void reset() { raw_.reset(); }

private:
    RawBrowser raw_;
    bool ok_ = false;
    size_t read_ = 0;
    QList<QJsonObject> messages_;
    int movedAt_ = 0;
};

QByteArray Sit(const char* name, const QString& table)
{
    return QJsonDocument(QJsonObject{{u"name"_s, QLatin1String(name)}, {u"table"_s, table}})
        .toJson(QJsonDocument::Compact);
}

// A pair at a table of its own: the first makes it, the second comes by its code.
struct Pair
{
    std::unique_ptr<Player> first;
    std::unique_ptr<Player> second;
};

Pair Seat(const char* one, const char* other, const QHostAddress& from = QHostAddress::LocalHost)
{
    Pair pair;
    pair.first = std::make_unique<Player>(Sit(one, u"new"_s), from);
    EXPECT_TRUE(
        WaitFor([&] { return pair.first->has("connected") || pair.first->has("refused"); }));
    pair.second = std::make_unique<Player>(Sit(other, pair.first->code()), from);
    EXPECT_TRUE(WaitFor([&] { return pair.second->has("board") || pair.second->has("refused"); }));
    return pair;
}

// The ring takes the top row while the cross takes the middle one: five moves, the ring wins.
constexpr int Game[] = {0, 3, 1, 4, 2};

// Each move of the game at every table in turn, so that all play at once.
bool Play(std::deque<Pair>& pairs)
{
    for (size_t at = 0; at < std::size(Game); ++at) {
        for (Pair& pair : pairs) {
            Player& mover = at % 2 == 0 ? *pair.first : *pair.second;
            if (!WaitFor([&] { return mover.mayMove(); }))
                return false;
            mover.move(Game[at]);
        }
    }
    return std::all_of(pairs.begin(), pairs.end(), [](Pair& pair) {
        return WaitFor([&] { return pair.first->has("gameover") && pair.second->has("gameover"); });
    });
}

class TablesBinary : public ::testing::Test
{
protected:
    void Start(int tables)
    {
        ASSERT_TRUE(
            gateway.start(0, {u"--tables"_s, QString::number(tables), u"--hold"_s, u"0"_s}));
    }
    bool Noted(const QByteArray& line)
    {
        return gateway.journal().contains("Velmar_Web: " + line + '\n');
    }

    GatewayProcess gateway;
};

// Two pairs play at two tables at once, each to its game's end, and hear only their own chat.
TEST_F(TablesBinary, TwoPairsPlayAtTwoTablesAtOnceTheirChatsApart)
{
    Start(2);
    std::deque<Pair> pairs;
    pairs.push_back(Seat("Ann", "Bob"));
    pairs.push_back(Seat("Cy", "Dee"));
    EXPECT_NE(pairs[0].first->code(), pairs[1].first->code());
    pairs[0].first->send(R"({"chat":"one"})");
    pairs[1].first->send(R"({"chat":"two"})");
    ASSERT_TRUE(Play(pairs));
    EXPECT_EQ(pairs[0].second->with("gameover").value(u"gameover"_s).toString(),
              u"Ann won the game!");
    EXPECT_EQ(pairs[1].second->with("gameover").value(u"gameover"_s).toString(),
              u"Cy won the game!");
    EXPECT_EQ(pairs[0].second->with("chat").value(u"chat"_s).toString(), u"Ann:>one");
    EXPECT_EQ(pairs[1].second->with("chat").value(u"chat"_s).toString(), u"Cy:>two");
    // The next game's opener is told by the board after the result: the one who did not move last.
    EXPECT_TRUE(WaitFor([&] { return pairs[0].second->mayMove(); }));
    EXPECT_TRUE(Noted("table 1 made") && Noted("table 2 made")) << gateway.journal().constData();
}

// When a pair has left, its table server is gone, and a new pair plays at once.
TEST_F(TablesBinary, APairThatLeavesLeavesRoomForTheNextAndItsServerGoes)
{
    Start(1);
    std::deque<Pair> pairs;
    pairs.push_back(Seat("Ann", "Bob"));
    ASSERT_TRUE(pairs[0].second->has("board"));
    const QList<qint64> playing = gateway.children();
    ASSERT_FALSE(playing.isEmpty());
    Pair busy = Seat("Cy", "Dee");
    EXPECT_EQ(busy.first->refusal(), u"busy");
    const QString code = pairs[0].first->code();

    pairs[0].second->reset();
    ASSERT_TRUE(WaitFor([&] { return pairs[0].first->isClosed(); }));
    EXPECT_EQ(pairs[0].first->with("left").value(u"left"_s).toString(), u"Bob");
    EXPECT_FALSE(pairs[0].first->has("lost"));
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(playing.begin(), playing.end(), [](qint64 pid) { return IsGone(pid); });
    }));
    EXPECT_TRUE(WaitFor([&] { return Noted("table 1 over: \"Bob\" left"); }))
        << gateway.journal().constData();

    Player late(Sit("Eve", code));
    EXPECT_TRUE(WaitFor([&] { return late.refusal() == u"noTable" && late.isClosed(); }));
    pairs.clear();
    pairs.push_back(Seat("Cy", "Dee"));
    EXPECT_TRUE(Play(pairs));
    EXPECT_FALSE(gateway.journal().contains(code.toLatin1()));
}

// A table server killed in the middle of a game: its players are told the session is lost, the
// journal says so, and the other table plays on.
TEST_F(TablesBinary, ATableServerKilledMidGameLosesOnlyItsTable)
{
    Start(2);
    std::deque<Pair> pairs;
    pairs.push_back(Seat("Ann", "Bob"));
    pairs.push_back(Seat("Cy", "Dee"));
    ASSERT_TRUE(pairs[1].second->has("board"));
    // Both tables are made: no server is started ahead, so the two are theirs.
    ASSERT_TRUE(WaitFor([&] { return gateway.children().size() == 2; }));
    ::kill(pid_t(gateway.children().constFirst()), SIGKILL);
    const auto lost = [&](Pair& pair) {
        return pair.first->has("lost") && pair.second->has("lost");
    };
    ASSERT_TRUE(WaitFor([&] { return lost(pairs[0]) || lost(pairs[1]); }));
    EXPECT_TRUE(WaitFor([&] {
        return Noted("table 1: its server ended by itself") ||
               Noted("table 2: its server ended by itself");
    })) << gateway.journal().constData();
    if (lost(pairs[0]))
        pairs.pop_front();
    else
        pairs.pop_back();
    EXPECT_TRUE(Play(pairs));
    EXPECT_FALSE(pairs[0].first->has("lost"));
}

// SIGKILL gives the gateway no say: its table servers end with it all the same.
TEST_F(TablesBinary, TheGatewayKilledLeavesNoTableServer)
{
    Start(4);
    std::deque<Pair> pairs;
    pairs.push_back(Seat("Ann", "Bob"));
    ASSERT_TRUE(WaitFor([&] { return gateway.children().size() == 3; }));
    const QList<qint64> servers = gateway.children();
    ::kill(pid_t(gateway.process.processId()), SIGKILL);
    EXPECT_TRUE(WaitFor([&] {
        return std::all_of(servers.begin(), servers.end(), [](qint64 pid) { return IsGone(pid); });
    }));
}

// Its tables are as many as its open files hold, eight a table (two pages, their two links to the
// table's server, the server's pipe and process, and a page on its way in) beyond the 16 kept and
// the two servers started ahead: (200 - 16 - 2 * 2) / 8.
TEST_F(TablesBinary, HasAsManyTablesAsItsOpenFilesHold)
{
    ASSERT_TRUE(gateway.start(200, {u"--tables"_s, u"256"_s}));
    EXPECT_TRUE(WaitFor([&] {
        return Noted("22 tables at once, as many as its open files allow (see LimitNOFILE or "
                     "ulimit -n)");
    })) << gateway.journal().constData();
}

// Behind a proxy on this machine it listens on loopback only.
TEST_F(TablesBinary, ListensOnlyWhereItIsTold)
{
    ASSERT_TRUE(gateway.start(0, {u"--tables"_s, u"1"_s, u"--listen"_s, u"127.0.0.1"_s}));
    QTcpSocket other;
    other.connectToHost(QHostAddress(u"127.0.0.2"_s), WebPort);
    EXPECT_FALSE(other.waitForConnected());
    EXPECT_EQ(other.error(), QAbstractSocket::ConnectionRefusedError);
}

// Fifty tables, two players each, all playing at once; once all have gone, the gateway holds the
// descriptors and children it held before.
TEST_F(TablesBinary, FiftyTablesPlayAtOnceAndLeaveNothingBehind)
{
    Start(50);
    // The servers started ahead are ready.
    ASSERT_TRUE(WaitFor([&] { return gateway.children().size() == 2; }));
    RunQueued();
    const int files = gateway.openFiles();
    std::deque<Pair> pairs;
    for (int i = 0; i < 50; ++i) {
        // Each pair from an address of its own, as from its own home.
        pairs.push_back(Seat("Ann", "Bob", QHostAddress(0x7F000002U + quint32(i))));
        ASSERT_TRUE(pairs.back().second->has("board")) << i;
    }
    ASSERT_TRUE(Play(pairs));
    for (Pair& pair : pairs) {
        pair.first->reset();
        pair.second->reset();
    }
    EXPECT_TRUE(WaitFor(
        [&] { return gateway.children().size() == 2 && gateway.openFiles() == files; }, 20'000))
        << gateway.children().size() << " children, " << gateway.openFiles() << " files, " << files
        << " before";
}

} // namespace
