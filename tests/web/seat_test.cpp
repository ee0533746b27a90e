// SPDX-License-Identifier: GPL-3.0-or-later
// The gateway holds a browser's seat through a drop, gives it back whole to the page that shows
// its token, and notes who came and went; its log keeps what the page would show, and it works out
// the board a game ended on.
#include "chatlog.h"
#include "mdlDirectPlay.h"
#include "mdlPackets.h"
#include "named_case.h"
#include "raw_browser.h"
#include "seat.h"
#include "seat_fixture.h"
#include "server_messages.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

QJsonArray CellsOf(std::initializer_list<QJsonValue> cells)
{
    return QJsonArray(cells);
}

const QJsonValue None; // an empty cell, as the page is told it

// Ann's page goes in the middle of a game; Bob moves and chats meanwhile. Her seat waits for her,
// the server and Bob notice nothing, and the page that comes back with her token is given the
// players, the board with her turn, and the log as it would stand.
TEST_F(SeatTest, APageThatDropsComesBackToItsSeatWithAllItMissed)
{
    EnterBoth();
    const QString token = TokenOf(*ann);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch())
        << qPrintable(token);
    // The hold, and the time the gateway takes to notice a page that fell silent.
    EXPECT_EQ(ann->with("connected").value(QStringLiteral("hold")).toInt(), 121);
    ann->send(R"({"move":0})");
    ASSERT_TRUE(WaitFor([&] { return MyTurn(*bob); }));
    const int joins = server.count(Event::CreatePlayer);
    const int leaves = server.count(Event::DestroyPlayer);
    const int lists = bob->count("players");

    ann->socket->abort();
    ASSERT_TRUE(WaitFor([&] { return Noted("\"Ann\" is away; the seat is held for 120 s"); }))
        << journal.str();
    bob->send(R"({"move":4})");
    bob->send(R"({"chat":"are you there?"})");
    ASSERT_TRUE(WaitFor([&] { return bob->has("chat"); }));

    Page& back = Return(token);
    const QJsonObject whole = back.with("resumed").value(QStringLiteral("resumed")).toObject();
    const QJsonArray players = whole.value(QStringLiteral("players")).toArray();
    ASSERT_EQ(players.size(), 2);
    EXPECT_EQ(players[0].toObject().value(QStringLiteral("name")).toString(), u"Ann");
    EXPECT_TRUE(players[0].toObject().value(QStringLiteral("you")).toBool());
    EXPECT_FALSE(whole.contains(QStringLiteral("restart")));
    EXPECT_EQ(whole.value(QStringLiteral("board")).toArray(),
              CellsOf({0, None, None, None, 1, None, None, None, None}));
    EXPECT_TRUE(whole.value(QStringLiteral("yourTurn")).toBool());
    EXPECT_EQ(whole.value(QStringLiteral("chat")).toArray(),
              QJsonArray({QStringLiteral("**Connected to Tic-Tac-Toe server**"),
                          QStringLiteral("Bob:>are you there?")}));

    back.send(R"({"move":8})");
    ASSERT_TRUE(WaitFor([&] { return MyTurn(*bob); }));
    EXPECT_EQ(mdlPackets::Board, Cells("0...1...0"));
    EXPECT_EQ(server.count(Event::CreatePlayer), joins);
    EXPECT_EQ(server.count(Event::DestroyPlayer), leaves);
    EXPECT_EQ(bob->count("players"), lists);
    EXPECT_FALSE(bob->has("lost") || bob->closed);
    EXPECT_TRUE(Noted("\"Ann\" resumed the seat"));
    // A secret, and what was said, stay out of the journal.
    EXPECT_EQ(journal.str().find(token.toStdString()), std::string::npos);
    EXPECT_EQ(journal.str().find("are you there"), std::string::npos);
}

// Two tabs with one token: the later takes the seat over, the earlier is told so and let go, and
// the seat is never away.
TEST_F(SeatTest, ASecondPageWithTheTokenTakesTheSeatOverAndTheFirstIsTold)
{
    EnterBoth();
    Page& second = Return(TokenOf(*ann));
    ASSERT_TRUE(second.has("resumed"));
    EXPECT_TRUE(WaitFor([&] { return ann->closed; }));
    EXPECT_TRUE(ann->has("replaced"));
    second.send(R"({"move":0})");
    EXPECT_TRUE(WaitFor([&] { return MyTurn(*bob); }));
    EXPECT_FALSE(second.closed);
    EXPECT_EQ(journal.str().find("is away"), std::string::npos) << journal.str();
}

// Once the hold has run out the player leaves the session as a page that leaves does: the server
// sees it go, the token holds nothing, and a newcomer is let in where the game was full.
TEST_F(SeatTest, WhenTheHoldRunsOutThePlayerLeaves)
{
    Hold(300);
    EnterBoth();
    const QString token = TokenOf(*ann);
    const int leaves = server.count(Event::DestroyPlayer);
    ann->socket->abort();
    ASSERT_TRUE(server.waitFor(Event::DestroyPlayer, leaves + 1));
    EXPECT_TRUE(Noted("\"Ann\" left"));
    EXPECT_TRUE(Return(token).has("noSeat"));
    EXPECT_FALSE(bob->has("lost"));

    // The server's roster only grows: from now on it passes no move on, as the desktop
    // client's hint says.
    Page& carol = Enter(QStringLiteral("Carol"));
    EXPECT_EQ(
        carol.with("players").value(QStringLiteral("restart")).toString(),
        QStringLiteral("*** This server has had more than two players. No moves are passed "
                       "on until it is restarted: ask whoever runs it to start it again ***"));
}

TEST_F(SeatTest, WithoutAHoldThePlayerLeavesWithItsPage)
{
    Hold(0);
    Page& ann = Enter(QStringLiteral("Ann"));
    EXPECT_FALSE(ann.with("connected").contains(QStringLiteral("token")));
    const int leaves = server.count(Event::DestroyPlayer);
    ann.socket->close();
    ASSERT_TRUE(server.waitFor(Event::DestroyPlayer, leaves + 1));
    EXPECT_TRUE(Noted("\"Ann\" left"));
    EXPECT_EQ(journal.str().find("is away"), std::string::npos);
}

// A page that breaks the rules goes with its player: there is nothing to hold it for.
TEST_F(SeatTest, APageThatSendsWhatNoPageSendsLeavesAtOnce)
{
    EnterBoth();
    const int leaves = server.count(Event::DestroyPlayer);
    ann->send(R"({"name":"again"})");
    ASSERT_TRUE(server.waitFor(Event::DestroyPlayer, leaves + 1));
    EXPECT_TRUE(Noted("\"Ann\" left"));
    EXPECT_TRUE(Return(TokenOf(*ann)).has("noSeat"));
}

TEST_F(SeatTest, ASessionLostWhileThePageIsAwayEndsTheSeat)
{
    Page& ann = Enter(QStringLiteral("Ann"));
    ann.socket->abort();
    ASSERT_TRUE(WaitFor([&] { return Noted("\"Ann\" is away; the seat is held for 120 s"); }));
    mdlDirectPlay::CloseServer();
    ASSERT_TRUE(WaitFor([&] {
        return Noted("\"Ann\" lost the session: The connection was lost.");
    })) << journal.str();
    EXPECT_TRUE(Return(TokenOf(ann)).has("noSeat"));
}

// The server sends the player who lost no board with the winning move: each page is given the
// board the game ended on, and its line.
TEST_F(SeatTest, EachPageIsGivenTheFinishedGamesBoardAndLine)
{
    EnterBoth();
    Page* turn[] = {ann, bob};
    int move = 0;
    for (const int cell : {0, 3, 1, 4, 2}) {
        Page& page = *turn[move++ % 2];
        ASSERT_TRUE(WaitFor([&] { return MyTurn(page); }));
        page.send(QByteArray(R"({"move":)") + QByteArray::number(cell) + '}');
        ASSERT_TRUE(WaitFor([&] { return !MyTurn(page); }));
    }
    for (Page* page : {ann, bob}) {
        ASSERT_TRUE(WaitFor([&] { return page->has("gameover"); }));
        const QJsonObject over = page->with("gameover");
        EXPECT_EQ(over.value(QStringLiteral("gameover")).toString(), u"Ann won the game!");
        EXPECT_EQ(over.value(QStringLiteral("finished")).toArray(),
                  CellsOf({0, 0, 0, 1, 1, None, None, None, None}));
        EXPECT_EQ(over.value(QStringLiteral("line")).toArray(), QJsonArray({0, 1, 2}));
    }
}

// A page that takes nothing while a desktop player floods the chat: what waits for it stays
// under the bound, the page is dropped as a lost connection is, and its seat waits for it.
TEST_F(SeatTest, APageThatStopsReadingIsDroppedAtTheBoundAndItsSeatHeld)
{
    Gateway::Settings settings = Defaults();
    settings.browser.silenceMs = 60'000;
    settings.browser.pingMs = 15'000;
    Start(settings);
    RawBrowser sleeper;
    ASSERT_TRUE(sleeper.upgrade(port));
    sleeper.send(TextFrame(R"({"name":"Sleeper"})"));
    ASSERT_TRUE(WaitFor([&] { return sleeper.received().contains("\"board\""); }));
    const QByteArray said = sleeper.received();
    const qsizetype at = said.indexOf("\"token\":\"") + 9;
    const QString token = QString::fromLatin1(said.mid(at, 32));
    sleeper.stopReading();
    LoopbackGame::Joiner& desk = Join(QStringLiteral("Desk"));
    const int leaves = server.count(Event::DestroyPlayer);

    // Each unit escaped in the JSON: six bytes to the page for each of them, and every line
    // short enough for the log to show.
    constexpr int Lines = 160;
    const QByteArray line = Messages::NewChat(QString(29'000, QChar(1)));
    for (int i = 0; i < Lines; ++i)
        ASSERT_EQ(desk.client->Send(line, 0, Session::SendGuaranteed), Session::Result::Ok);
    qint64 most = 0;
    const bool dropped = WaitFor(
        [&] {
            most = std::max(most, gateway->unsentBytes());
            return Noted("\"Sleeper\" is away; the seat is held for 120 s");
        },
        30'000);
    ASSERT_TRUE(dropped) << most;
    constexpr qint64 Longest = 6 * 29'000 + 64;
    EXPECT_LE(most, Browser::Limits{}.unsentBytes + Longest);
    EXPECT_TRUE(WaitFor([&] { return desk.recorder.count(Event::Receive) >= Lines; }, 30'000));
    EXPECT_EQ(server.count(Event::DestroyPlayer), leaves);

    // It kept what the log shows: the newest line.
    const QJsonObject whole =
        Return(token).with("resumed").value(QStringLiteral("resumed")).toObject();
    EXPECT_EQ(whole.value(QStringLiteral("chat")).toArray().size(), 1);
}

// The desktop client's rule, at its edges: a log of exactly 30 000 characters stays.
struct LogCase : Cases::Named
{
    qsizetype before; // characters of one line in the log already
    qsizetype line;   // characters of the line added
    bool cleared;
    bool shown;
};

class Log : public ::testing::TestWithParam<LogCase>
{};

TEST_P(Log, StartsAgainPastItsLimit)
{
    ChatLog log;
    log.add(QString(GetParam().before, u'a'));
    const ChatLog::Added added = log.add(QString(GetParam().line, u'b'));
    EXPECT_EQ(added.cleared, GetParam().cleared);
    EXPECT_EQ(added.shown, GetParam().shown);
    const qsizetype kept = (added.cleared ? 0 : 1) + (added.shown ? 1 : 0);
    EXPECT_EQ(log.lines().size(), kept);
}

INSTANTIATE_TEST_SUITE_P(Lines, Log,
                         ::testing::Values(LogCase{{"Fits"}, 100, 8, false, true},
                                           LogCase{{"FillsItExactly"}, 29'988, 8, false, true},
                                           LogCase{{"OneOver"}, 29'988, 9, true, true},
                                           LogCase{{"AsLongAsItHolds"}, 0, 29'998, true, true},
                                           LogCase{{"LongerThanItHolds"}, 0, 29'999, true, false}),
                         Cases::ByName);

struct FinishCase : Cases::Named
{
    const char* seen;
    quint8 mover;
    const char* finished; // nullptr: cannot be told
};

class Finish : public ::testing::TestWithParam<FinishCase>
{};

TEST_P(Finish, TheLastBoardIsWorkedOut)
{
    const std::optional<Messages::Board> finished =
        FinishedBoard(Cells(GetParam().seen), GetParam().mover);
    if (!GetParam().finished)
        EXPECT_FALSE(finished);
    else
        EXPECT_EQ(finished, Cells(GetParam().finished));
}

INSTANTIATE_TEST_SUITE_P(
    Games, Finish,
    ::testing::Values(
        // The winner saw his own move.
        FinishCase{{"TheMoversOwn"}, "000.11...", 0, "000.11..."},
        FinishCase{{"TheLosersWin"}, "00..11...", 0, "000.11..."},
        FinishCase{{"TheLosersTie"}, "01001110.", 0, "010011100"},
        FinishCase{{"AFullBoard"}, "010011100", 1, "010011100"},
        // Either of two cells would have won: the other player cannot know which was taken.
        FinishCase{{"AForkCannotBeTold"}, "00.0.1.11", 0, nullptr},
        FinishCase{{"NoMoverKnown"}, "00..11...", 255, nullptr}),
    Cases::ByName);

} // namespace
