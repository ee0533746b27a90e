// SPDX-License-Identifier: GPL-3.0-or-later
// Tables mode: every pair at a table of its own on a table server that the gateway starts and
// stops, its code a secret, its bounds kept; and the page's addresses for a phone.
#include "answer.h"
#include "gateway_fixture.h"
#include "invite.h"
#include "named_case.h"
#include "token.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <set>

namespace {

using namespace Qt::Literals::StringLiterals;

TEST(TableCode, IsOf128RandomBitsInBase64UrlAndReadBackOnlyAsWritten)
{
    std::set<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const TableCode code = TableCode::Make();
        const QString text = code.text();
        // 21 characters of six bits hold 126 bits and a 22nd holds the last two, so 128 bits need
        // 22 characters when no padding is written.
        EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9_-]{22}$"_s).match(text).hasMatch())
            << qPrintable(text);
        EXPECT_TRUE(TableCode::IsLikeOne(text.toLatin1()));
        const std::optional<TableCode> read = TableCode::FromText(text);
        // A fatal check, because the next line reads through the optional.
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->matches(code));
        // A fresh code has to differ, or a matches() that said yes to everything would pass the
        // line above.
        EXPECT_FALSE(TableCode::Make().matches(code));
        seen.insert(text);
    }
    // The set drops duplicates, so a size of 100 means that no two codes were equal.
    EXPECT_EQ(seen.size(), 100U);
}

// One text put to two checks: isCode is the strict reading into a TableCode, isLikeOne the looser
// look at its length and characters. A text may pass the second and fail the first, but no row has
// it the other way round.
struct CodeTextCase : Cases::Named
{
    QString text;
    bool isCode;
    bool isLikeOne;
};

class CodeText : public ::testing::TestWithParam<CodeTextCase>
{};

TEST_P(CodeText, IsACodeOnlyWhenWrittenAsOne)
{
    EXPECT_EQ(TableCode::FromText(GetParam().text).has_value(), GetParam().isCode);
    // The loose check takes bytes, so an accented letter reaches it as two UTF-8 bytes, neither of
    // them in the base64url alphabet.
    EXPECT_EQ(TableCode::IsLikeOne(GetParam().text.toUtf8()), GetParam().isLikeOne);
}

// The strict reading leaves each code one spelling. In the last character only the top two of six
// bits count: 'A' is 000000 and passes, 'B' is 000001 and is refused, though the loose check takes
// both. The loose check also takes 21 and 23 characters, but not 65, nor '=', '+' or '/' at any
// length tried here.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeText,
    ::testing::Values(CodeTextCase{{"Written"}, u"AAAAAAAAAAAAAAAAAAAAAA"_s, true, true},
                      CodeTextCase{{"AllKinds"}, u"az09_-AZaz09_-AZaz09_A"_s, true, true},
                      // The last character holds two bits: 'B' sets one that is not there.
                      CodeTextCase{{"SpareBitsSet"}, u"AAAAAAAAAAAAAAAAAAAAAB"_s, false, true},
                      CodeTextCase{{"Short"}, u"AAAAAAAAAAAAAAAAAAAAA"_s, false, true},
                      CodeTextCase{{"Long"}, u"AAAAAAAAAAAAAAAAAAAAAAA"_s, false, true},
                      CodeTextCase{{"Padded"}, u"AAAAAAAAAAAAAAAAAAAA=="_s, false, false},
                      CodeTextCase{{"PlusAndSlash"}, u"AAAAAAAAAAAAAAAAAAA+/A"_s, false, false},
                      CodeTextCase{{"TooShortForAPath"}, u"AAAAAAAAAAAAAAA"_s, false, false},
                      CodeTextCase{{"TooLongForAPath"}, QString(65, u'A'), false, false},
                      CodeTextCase{{"NotAscii"}, u"AAAAAAAAAAAAAAAAAAAAAé"_s, false, false},
                      CodeTextCase{{"Empty"}, QString(), false, false}),
    Cases::ByName);

// A machine on a network, on loopback, or on IPv6 alone.
AllowedHosts Networked(const QList<QHostAddress>& addresses)
{
    // The lambda keeps its own copy of the list, so it may be called after the parameter is gone.
    // The one host name given is there for the row in which a name must stay as it is.
    return AllowedHosts({u"proxy.example"_s}, [addresses] { return addresses; });
}

// own is what the machine claims as its addresses, in the order it lists them; reachable is the
// host a phone should be given, with the port of the request, if it had one.
struct ReachableCase : Cases::Named
{
    QByteArray host;
    QList<QHostAddress> own;
    QByteArray reachable;
};

class Reachable : public ::testing::TestWithParam<ReachableCase>
{};

TEST_P(Reachable, IsTheMachinesAddressOnTheNetworkForALoopbackHost)
{
    EXPECT_EQ(Networked(GetParam().own).reachable(GetParam().host), GetParam().reachable);
}

const QHostAddress Loopback = QHostAddress::LocalHost;
const QHostAddress Lan(u"192.168.1.5"_s);
// A link-local address means something only together with a network interface, so it is no use in
// a link for another device.
const QHostAddress LinkLocal(u"fe80::1"_s);
const QHostAddress Global6(u"2001:db8::5"_s);

// The order of the addresses does not decide: in the first row the IPv6 address comes before the
// IPv4 one, and the IPv4 one is still chosen. IPv6 serves when there is no IPv4, in brackets so
// that its colons stay apart from the port's. With only loopback and link-local addresses the host
// comes back unchanged, as does a host that was not loopback to begin with.
INSTANTIATE_TEST_SUITE_P(
    Hosts, Reachable,
    ::testing::Values(
        ReachableCase{
            {"Localhost"}, "localhost:4080", {Loopback, Global6, Lan}, "192.168.1.5:4080"},
        ReachableCase{{"LoopbackAddress"}, "127.0.0.1:4080", {Loopback, Lan}, "192.168.1.5:4080"},
        ReachableCase{{"AnyLoopback"}, "127.1.2.3", {Loopback, Lan}, "192.168.1.5"},
        ReachableCase{{"LoopbackIPv6"}, "[::1]:4080", {Loopback, Lan}, "192.168.1.5:4080"},
        ReachableCase{{"OnlyIPv6"}, "localhost:80", {LinkLocal, Global6}, "[2001:db8::5]:80"},
        ReachableCase{{"NoNetwork"}, "localhost:4080", {Loopback, LinkLocal}, "localhost:4080"},
        ReachableCase{{"ANameStays"}, "proxy.example", {Lan}, "proxy.example"},
        ReachableCase{{"AnAddressStays"}, "192.168.1.5:4080", {Lan}, "192.168.1.5:4080"}),
    Cases::ByName);

QByteArray Get(const char* target, bool tables)
{
    const QByteArray head =
        QByteArray("GET ") + target + " HTTP/1.1\r\nHost: localhost:4080\r\n\r\n";
    return Answer(Request::Parse(head), Networked({Loopback, Lan}), tables).bytes;
}

// status is compared with what follows the HTTP version, so "200" is enough without its reason
// phrase; holds is a piece of text that tells one page from another.
struct RouteCase : Cases::Named
{
    const char* target;
    bool tables;
    const char* status;
    const char* holds; // in the body
};

class Route : public ::testing::TestWithParam<RouteCase>
{};

TEST_P(Route, ServesATablesPageOnlyInTablesMode)
{
    const QByteArray answer = Get(GetParam().target, GetParam().tables);
    EXPECT_TRUE(answer.startsWith(QByteArray("HTTP/1.1 ") + GetParam().status))
        << answer.left(40).constData();
    EXPECT_TRUE(answer.contains(GetParam().holds)) << answer.left(400).constData();
}

// A well-formed code that belongs to no table. Its page is served all the same: the path is judged
// by its form, and whether there is such a table is settled when the page asks to sit.
constexpr const char* Code = "/t/AAAAAAAAAAAAAAAAAAAAAA";

// In tables mode the attribute follows "<html" directly, so "<html lang" can only be the classic
// page's opening. The 16 letters of AnyCodeLike are no real code but pass the loose check, which
// is enough for a page. A query, a trailing slash or a percent escape is refused, not stripped or
// decoded.
INSTANTIATE_TEST_SUITE_P(
    Targets, Route,
    ::testing::Values(
        RouteCase{{"RootInTables"}, "/", true, "200", "<html data-tables=\"1\""},
        RouteCase{{"RootClassic"}, "/", false, "200", "<html lang"},
        RouteCase{{"TableInTables"}, Code, true, "200", "<html data-tables=\"1\""},
        RouteCase{{"TableClassic"}, Code, false, "404", "not here"},
        RouteCase{{"AnyCodeLike"}, "/t/abcdefghijklmnop", true, "200", "data-tables"},
        RouteCase{{"ShortCode"}, "/t/abc", true, "404", "not here"},
        RouteCase{{"OtherBytes"}, "/t/AAAAAAAAAAAAAAAAAAAAA%2e", true, "404", "not here"},
        RouteCase{{"DotDot"}, "/t/../app.js", true, "404", "not here"},
        RouteCase{{"TrailingSlash"}, "/t/AAAAAAAAAAAAAAAAAAAAAA/", true, "404", "not here"},
        RouteCase{{"Query"}, "/t/AAAAAAAAAAAAAAAAAAAAAA?x=1", true, "404", "not here"},
        RouteCase{{"NoCode"}, "/t/", true, "404", "not here"},
        RouteCase{{"Invite"}, "/t/AAAAAAAAAAAAAAAAAAAAAA/invite.svg", true, "200", "<svg"},
        RouteCase{
            {"InviteClassic"}, "/t/AAAAAAAAAAAAAAAAAAAAAA/invite.svg", false, "404", "not here"},
        RouteCase{{"InviteOfNoCode"}, "/t/abc/invite.svg", true, "404", "not here"}),
    Cases::ByName);

// The invite's QR code holds the table's link by the machine's address on the network.
TEST(Route, TheInvitesCodeIsTheSameAsForItsLink)
{
    // TEST takes only the suite's name and does not derive from the class Route above; the cases
    // with parameters run as Targets/Route, so the two do not clash.
    const QByteArray svg = Get("/t/AAAAAAAAAAAAAAAAAAAAAA/invite.svg", true);
    const QByteArray wanted = Invite::Svg("http://192.168.1.5:4080/t/AAAAAAAAAAAAAAAAAAAAAA");
    // Compared at the end, since the HTTP head comes before the picture.
    EXPECT_TRUE(svg.endsWith(wanted));
    // In the classic mode there is no table to name, so the code holds the root address.
    EXPECT_TRUE(Get("/invite.svg", false).endsWith(Invite::Svg("http://192.168.1.5:4080/")));
}

// The gateway in tables mode with the real table server behind it.
class TablesTest : public GatewayTest
{
protected:
    void SetUp() override
    {
        // The base comes first, since StartTables builds on its Defaults and Start. A test that
        // needs other bounds or a hold calls StartTables again with its own.
        GatewayTest::SetUp();
        StartTables(Two());
    }

    static Tables::Settings Two()
    {
        Tables::Settings tables;
        // Few enough that a test can fill every table with a handful of pages.
        tables.count = 2;
        tables.program = QStringLiteral(VELMAR_TABLE_BINARY);
        return tables;
    }

    // Without a hold a page that closes takes its player with it at once, so tests of leaving need
    // not wait for a hold to run out.
    void StartTables(const Tables::Settings& tables, int holdMs = 0)
    {
        Gateway::Settings settings = Defaults();
        settings.holdMs = holdMs;
        settings.tables = tables;
        Start(settings);
    }

    bool Noted(const std::string& line) const
    {
        return journal.str().find("Velmar_Web: " + line + "\n") != std::string::npos;
    }

    // A page that asked to sit, once it has its answer.
    Page& Sit(const QString& name, const QString& key, const QString& value)
    {
        // The key is "table", with "new" or a code, or "computer", with a level. A board comes
        // even to a player who sits alone, so a test that goes on to play must still wait for the
        // turn.
        Page& page = Open(Origin());
        page.send(QJsonDocument(QJsonObject{{u"name"_s, name}, {key, value}})
                      .toJson(QJsonDocument::Compact));
        // Not an ASSERT: that returns without a value, which a function returning a reference
        // cannot do.
        EXPECT_TRUE(WaitFor([&] { return page.has("board") || page.has("refused"); }));
        return page;
    }
    static QString CodeOf(const Page& page)
    {
        return page.with("invite").value(u"table"_s).toString();
    }
    static bool MyTurn(const Page& page)
    {
        return page.with("board").value(u"yourTurn"_s).toBool();
    }
    static QString Refusal(const Page& page)
    {
        return page.with("refused").value(u"refused"_s).toString();
    }
};

// Ann makes a table and is given its invite; Bob comes by its code; they play; when Bob leaves,
// Ann is told, the table is over and its code is no table's any more.
TEST_F(TablesTest, APairPlaysAtItsTableUntilOneLeaves)
{
    Page& ann = Sit(u"Ann"_s, u"table"_s, u"new"_s);
    const QString code = CodeOf(ann);
    ASSERT_TRUE(TableCode::FromText(code)) << qPrintable(code);
    // The place of the invite among the messages, to check that "connected" comes right after it.
    // If there is no invite this is the size of the list, and the ASSERT_LT below stops the test
    // before it reads past the end.
    const int invite =
        int(std::find_if(ann.received.begin(), ann.received.end(),
                         [](const QJsonObject& m) { return m.contains(u"invite"); }) -
            ann.received.begin());
    ASSERT_LT(invite + 1, ann.received.size());
    EXPECT_TRUE(ann.received[invite + 1].contains(u"connected"));
    const QString link = ann.with("invite").value(u"invite"_s).toString();
    EXPECT_TRUE(link.endsWith(u"/t/"_s + code)) << qPrintable(link);
    EXPECT_TRUE(link.startsWith(u"http://"_s)) << qPrintable(link);

    Page& bob = Sit(u"Bob"_s, u"table"_s, code);
    EXPECT_EQ(CodeOf(bob), code);
    ASSERT_TRUE(WaitFor([&] { return MyTurn(ann); }));
    // The restart notice stands for a server that has had more than two players; a table's own
    // server has had just these two.
    EXPECT_FALSE(ann.with("players").contains(u"restart"));
    ann.send(R"({"move":0})");
    ASSERT_TRUE(WaitFor([&] { return MyTurn(bob); }));
    bob.send(R"({"chat":"bye"})");
    ASSERT_TRUE(WaitFor([&] { return ann.has("chat"); }));

    // There is no hold here, so closing the page is leaving, and that ends the table for Ann too.
    bob.socket->close();
    ASSERT_TRUE(WaitFor([&] { return ann.closed; }));
    EXPECT_EQ(ann.with("left").value(u"left"_s).toString(), u"Bob");
    // A table that ends because the other player left is told as "left", with the name, and not as
    // a lost session.
    EXPECT_FALSE(ann.has("lost"));
    EXPECT_TRUE(Noted("table 1 made")) << journal.str();
    EXPECT_TRUE(Noted("table 1: \"Ann\" seated")) << journal.str();
    EXPECT_TRUE(Noted("table 1: \"Bob\" seated")) << journal.str();
    EXPECT_TRUE(Noted("table 1 over: \"Bob\" left")) << journal.str();
    // The journal names tables by number; neither the code nor what was said may appear in it.
    EXPECT_EQ(journal.str().find(code.toStdString()), std::string::npos);
    EXPECT_EQ(journal.str().find("bye"), std::string::npos);

    Page& late = Sit(u"Cy"_s, u"table"_s, code);
    EXPECT_EQ(Refusal(late), u"noTable");
    EXPECT_TRUE(WaitFor([&] { return late.closed; }));
}

struct RefusedCase : Cases::Named
{
    const char* key;
    const char* value;
    const char* refusal;
};

// WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test beside
// the one from TablesTest.
class TablesRefuse : public TablesTest, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(TablesRefuse, WhatIsNoTable)
{
    Page& page =
        Sit(u"Ann"_s, QString::fromLatin1(GetParam().key), QString::fromLatin1(GetParam().value));
    EXPECT_EQ(Refusal(page), QLatin1String(GetParam().refusal));
    EXPECT_TRUE(WaitFor([&] { return page.closed; }));
}

// A well-formed code without a table, a text that is no code, an empty one and an unknown level
// all get the same answer, so a page cannot tell from it which was the case.
INSTANTIATE_TEST_SUITE_P(
    Joins, TablesRefuse,
    ::testing::Values(RefusedCase{{"UnknownCode"}, "table", "AAAAAAAAAAAAAAAAAAAAAA", "noTable"},
                      RefusedCase{{"NotACode"}, "table", "../../etc", "noTable"},
                      RefusedCase{{"EmptyCode"}, "table", "", "noTable"},
                      RefusedCase{{"UnknownLevel"}, "computer", "godlike", "noTable"}),
    Cases::ByName);

// A name alone is the classic mode's: no table to sit at.
TEST_F(TablesTest, ANameAloneIsNoTable)
{
    // Sit would add a second key, so this page is opened and sent by hand.
    Page& page = Open(Origin());
    page.send("name", u"Ann"_s);
    EXPECT_TRUE(WaitFor([&] { return page.closed; }));
    EXPECT_EQ(Refusal(page), u"noTable");
}

// Two at a table and no third; two tables and no third while both play.
TEST_F(TablesTest, AThirdPlayerAndAThirdTableAreRefused)
{
    Page& ann = Sit(u"Ann"_s, u"table"_s, u"new"_s);
    Page& bob = Sit(u"Bob"_s, u"table"_s, CodeOf(ann));
    ASSERT_TRUE(bob.has("board"));
    Page& cy = Sit(u"Cy"_s, u"table"_s, CodeOf(ann));
    EXPECT_EQ(Refusal(cy), u"tableFull");
    // A restart notice at Ann's page would mean that Cy had reached the table's server before
    // being turned away.
    EXPECT_FALSE(ann.has("players") && ann.with("players").contains(u"restart"));

    // A game against the computer takes up a whole table: with it both are in use, so Eve, who
    // wants a third, is told "busy".
    Page& dee = Sit(u"Dee"_s, u"computer"_s, u"easy"_s);
    ASSERT_TRUE(dee.has("board")) << journal.str();
    Page& eve = Sit(u"Eve"_s, u"table"_s, u"new"_s);
    EXPECT_EQ(Refusal(eve), u"busy");
    // Dee's table has a code like any other, but the computer holds its second seat.
    Page& fay = Sit(u"Fay"_s, u"table"_s, CodeOf(dee));
    EXPECT_EQ(Refusal(fay), u"tableFull");
    EXPECT_TRUE(WaitFor([&] { return eve.closed && fay.closed && cy.closed; }));
    EXPECT_FALSE(ann.closed || bob.closed || dee.closed);
}

// One address makes so many tables at once, and then one a second.
TEST_F(TablesTest, TablesMadeFromOneAddressAreBounded)
{
    Tables::Settings tables = Two();
    // Raised well above what the test needs, so that the bound on one address is what refuses Cy
    // and not the number of tables.
    tables.count = 8;
    // Two at once and none a second after, so the outcome does not hang on how fast the test runs.
    // Ann's table and Bob's against the computer use up both.
    tables.madeByAddress = {2, 0};
    StartTables(tables);
    EXPECT_TRUE(Sit(u"Ann"_s, u"table"_s, u"new"_s).has("board"));
    EXPECT_TRUE(Sit(u"Bob"_s, u"computer"_s, u"easy"_s).has("board"));
    EXPECT_EQ(Refusal(Sit(u"Cy"_s, u"table"_s, u"new"_s)), u"busy");
    // Joining is no table made.
    EXPECT_TRUE(Sit(u"Dee"_s, u"table"_s, CodeOf(*pages[0])).has("board"));
}

// Joins by code are so many at once in all, and then so many a second.
TEST_F(TablesTest, JoinsTriedAreBounded)
{
    Tables::Settings tables = Two();
    tables.joins = {2, 0};
    StartTables(tables);
    Page& ann = Sit(u"Ann"_s, u"table"_s, u"new"_s);
    // A join that fails counts too, so codes cannot be tried without end. Bob's is the first of
    // the two, Cy's the second; making Ann's table used none.
    EXPECT_EQ(Refusal(Sit(u"Bob"_s, u"table"_s, u"AAAAAAAAAAAAAAAAAAAAAA"_s)), u"noTable");
    EXPECT_TRUE(Sit(u"Cy"_s, u"table"_s, CodeOf(ann)).has("board"));
    // The table is full by now, yet the answer is "busy" and not "tableFull": the bound is applied
    // before the table is looked at.
    EXPECT_EQ(Refusal(Sit(u"Dee"_s, u"table"_s, CodeOf(ann))), u"busy");
}

// The computer joins first and opens, and at its best never loses.
TEST_F(TablesTest, TheComputerOpensAndAtPerfectNeverLoses)
{
    Page& ann = Sit(u"Ann"_s, u"computer"_s, u"perfect"_s);
    ASSERT_TRUE(ann.has("board"));
    const QJsonArray players = ann.with("players").value(u"players"_s).toArray();
    ASSERT_EQ(players.size(), 2);
    // Players are listed in the order they joined, and the first to join opens.
    EXPECT_EQ(players[0].toObject().value(u"name"_s).toString(), u"Computer");
    EXPECT_FALSE(players[0].toObject().value(u"you"_s).toBool());
    EXPECT_TRUE(ann.has("invite"));
    // Ann takes the first free cell whenever it is her turn, until the game is over.
    for (int moves = 0; moves < 5 && !ann.has("gameover"); ++moves) {
        // The computer has moves 1, 3, 5, 7 and 9, which leaves Ann four at most; the loop's fifth
        // pass is only for seeing the game end. The wait takes either outcome, since the
        // computer's move may end the game and her turn then never comes.
        ASSERT_TRUE(WaitFor([&] { return MyTurn(ann) || ann.has("gameover"); }));
        if (ann.has("gameover"))
            break;
        const QJsonArray board = ann.with("board").value(u"board"_s).toArray();
        const auto cell = std::find_if(board.begin(), board.end(),
                                       [](const QJsonValue& value) { return value.isNull(); });
        // The distance from the start of the board is the cell's number: with cells 0 and 1 taken
        // it sends 2.
        ann.send(QStringLiteral(R"({"move":%1})").arg(cell - board.begin()).toLatin1());
        // Until the turn has passed, the last board still says it is hers, and the next pass would
        // send a second move from it.
        ASSERT_TRUE(WaitFor([&] { return !MyTurn(ann) || ann.has("gameover"); }));
    }
    ASSERT_TRUE(WaitFor([&] { return ann.has("gameover"); }));
    // Only a win for Ann is ruled out; a tie or a win for the computer will do.
    EXPECT_NE(ann.with("gameover").value(u"gameover"_s).toString(), u"Ann won the game!");
    EXPECT_TRUE(Noted("table 1: the computer seated")) << journal.str();
}

// A reload at a table keeps the seat as in the classic mode, and the page is given its invite
// again; a hold that runs out is the table's end.
TEST_F(TablesTest, AReloadKeepsTheSeatAndTheInvite)
{
    // Replaces the gateway without a hold that SetUp started. 300 ms is long enough for Ann's
    // return below and short enough to wait out for Bob.
    StartTables(Two(), 300);
    Page& ann = Sit(u"Ann"_s, u"table"_s, u"new"_s);
    Page& bob = Sit(u"Bob"_s, u"table"_s, CodeOf(ann));
    ASSERT_TRUE(WaitFor([&] { return MyTurn(ann); }));
    // abort drops the connection without a closing handshake, as a lost network does.
    ann.socket->abort();
    Page& back = Return(TokenOf(ann));
    const QJsonObject resumed = back.with("resumed").value(u"resumed"_s).toObject();
    EXPECT_EQ(resumed.value(u"table"_s).toString(), CodeOf(ann));
    EXPECT_EQ(resumed.value(u"invite"_s).toString(),
              ann.with("invite").value(u"invite"_s).toString());
    back.send(R"({"move":4})");
    ASSERT_TRUE(WaitFor([&] { return MyTurn(bob); }));

    // Nobody comes back with Bob's token, so his hold runs out. Ann's page is told "left" just as
    // when he closes his page; only the journal gives the other reason.
    bob.socket->abort();
    ASSERT_TRUE(WaitFor([&] { return back.closed; }));
    EXPECT_EQ(back.with("left").value(u"left"_s).toString(), u"Bob");
    EXPECT_TRUE(Noted("table 1 over: \"Bob\" did not come back before the hold ran out"))
        << journal.str();
}

// A table server that cannot start: the page is told, the journal says why.
TEST_F(TablesTest, AServerThatDoesNotStartIsNoServer)
{
    Tables::Settings tables = Two();
    // A path with no program behind it, so that starting the process fails.
    tables.program = QStringLiteral("/nonexistent/Velmar_Table");
    StartTables(tables);
    Page& ann = Sit(u"Ann"_s, u"table"_s, u"new"_s);
    EXPECT_EQ(Refusal(ann), u"noServer");
    EXPECT_TRUE(WaitFor([&] { return ann.closed; }));
    // Searched without Noted, which wants the whole line: what follows the colon is the reason for
    // the failure, and the test does not fix its wording.
    EXPECT_NE(journal.str().find("Velmar_Web: table 1: its server did not start: "),
              std::string::npos)
        << journal.str();
}

} // namespace
