// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"
#include "named_case.h"
#include "server_messages.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// What a command says, in one line: its kind and its value.
QString Describe(const Commands::Command& command)
{
    // Tells the commands apart by the type the variant holds. The optional parts are printed only
    // when they are set, so a join with table "new" reads "name Ann table new" and a plain one
    // "name Ann". A part that Decode set by mistake, or dropped, therefore changes the line and
    // fails the comparison.
    if (const auto* join = std::get_if<Commands::Join>(&command))
        return u"name "_qs + join->name + (join->table ? u" table "_qs + *join->table : QString()) +
               (join->computer ? u" computer "_qs + *join->computer : QString());
    if (const auto* resume = std::get_if<Commands::Resume>(&command))
        return u"resume "_qs + resume->token;
    if (const auto* move = std::get_if<Commands::Move>(&command))
        return u"move "_qs + QString::number(move->cell);
    // std::get throws if the command holds another kind, so a kind added to the variant needs its
    // own branch above this line.
    return u"chat "_qs + std::get<Commands::Chat>(command).text;
}

// The inner braces of each row fill the base with the case's name, and the member follows them.
struct RefusedCase : Cases::Named
{
    // A byte array, where DecodedCase has a plain pointer, so that the row Nothing can pass no
    // bytes at all.
    QByteArray json;
};

class Refused : public ::testing::TestWithParam<RefusedCase>
{};

// Passes only if Decode gives back an empty optional: input that is wrong in any part must not
// yield a command made from the rest.
TEST_P(Refused, IsNoCommandAtAll)
{
    EXPECT_FALSE(Commands::Decode(GetParam().json));
}

// A cell is one digit from 0 to 8 as written, not a number by value: 4.0 and 4e0 both equal 4 and
// are still refused, as is -0. Raw literals hand their backslashes to the decoder, while the plain
// ones put the byte itself in the text: RawControlInText holds a real tab. In the last rows ed a0
// 80 is the half pair D800 put into UTF-8, and c0 af is a slash spread over two bytes; UTF-8
// allows neither.
INSTANTIATE_TEST_SUITE_P(
    Messages, Refused,
    ::testing::Values(RefusedCase{{"NotJson"}, "{move:4"}, RefusedCase{{"Array"}, "[4]"},
                      RefusedCase{{"TwoKeys"}, R"({"move":4,"chat":"x"})"},
                      RefusedCase{{"TheSameKeyTwice"}, R"({"move":4,"move":5})"},
                      RefusedCase{{"Empty"}, "{}"}, RefusedCase{{"Nothing"}, {}},
                      RefusedCase{{"Null"}, "null"}, RefusedCase{{"UnknownKey"}, R"({"jump":1})"},
                      RefusedCase{{"KeyInOtherCase"}, R"({"Chat":"x"})"},
                      RefusedCase{{"SingleQuotes"}, R"({'chat':'x'})"},
                      RefusedCase{{"NoColon"}, R"({"chat" "x"})"},
                      RefusedCase{{"NotClosed"}, R"({"chat":"x")"},
                      RefusedCase{{"TextNotClosed"}, R"({"chat":"x})"},
                      RefusedCase{{"SomethingAfter"}, R"({"chat":"x"} x)"},
                      RefusedCase{{"TwoObjects"}, R"({"move":1}{"move":2})"},
                      RefusedCase{{"ByteOrderMark"}, "\uFEFF{\"move\":1}"},
                      RefusedCase{{"CellTooHigh"}, R"({"move":9})"},
                      RefusedCase{{"CellNegative"}, R"({"move":-1})"},
                      RefusedCase{{"CellNegativeZero"}, R"({"move":-0})"},
                      RefusedCase{{"CellFraction"}, R"({"move":4.5})"},
                      RefusedCase{{"CellWithAPoint"}, R"({"move":4.0})"},
                      RefusedCase{{"CellWithAnExponent"}, R"({"move":4e0})"},
                      RefusedCase{{"CellOfTwoDigits"}, R"({"move":45})"},
                      RefusedCase{{"CellWithALeadingZero"}, R"({"move":04})"},
                      RefusedCase{{"CellAsText"}, R"({"move":"4"})"},
                      RefusedCase{{"ChatNotText"}, R"({"chat":7})"},
                      RefusedCase{{"ChatAnObject"}, R"({"chat":{"x":1}})"},
                      RefusedCase{{"ChatAnArray"}, R"({"chat":["x"]})"},
                      RefusedCase{{"RawControlInText"}, "{\"chat\":\"a\tb\"}"},
                      RefusedCase{{"UnknownEscape"}, R"({"chat":"\x"})"},
                      RefusedCase{{"ShortUnicodeEscape"}, R"({"chat":"\u12"})"},
                      RefusedCase{{"NotHexInEscape"}, R"({"chat":"\u12g4"})"},
                      RefusedCase{{"EscapeAtTheEnd"}, R"({"chat":"\)"},
                      RefusedCase{{"NameNotText"}, R"({"name":null})"},
                      RefusedCase{{"TokenNotText"}, R"({"resume":12})"},
                      RefusedCase{{"TableAlone"}, R"({"table":"new"})"},
                      RefusedCase{{"ComputerAlone"}, R"({"computer":"easy"})"},
                      RefusedCase{{"TableAndComputer"},
                                  R"({"name":"a","table":"new","computer":"easy"})"},
                      RefusedCase{{"TableTwice"}, R"({"name":"a","table":"new","table":"x"})"},
                      RefusedCase{{"NameTwice"}, R"({"name":"a","name":"b"})"},
                      RefusedCase{{"TableWithAMove"}, R"({"move":1,"table":"new"})"},
                      RefusedCase{{"TableNotText"}, R"({"name":"a","table":1})"},
                      RefusedCase{{"TrailingComma"}, R"({"name":"a",})"},
                      RefusedCase{{"ThreeMembers"}, R"({"name":"a","table":"new","chat":"x"})"},
                      RefusedCase{{"NotUtf8"}, "{\"chat\":\"\xff\"}"},
                      RefusedCase{{"EncodedSurrogate"}, "{\"chat\":\"\xed\xa0\x80\"}"},
                      RefusedCase{{"OverlongSlash"}, "{\"chat\":\"\xc0\xaf\"}"}),
    Cases::ByName);

struct DecodedCase : Cases::Named
{
    const char* json;
    // The line Describe must give for the decoded command.
    QString command;
};

class Decoded : public ::testing::TestWithParam<DecodedCase>
{};

TEST_P(Decoded, IsTheCommandThePageMeant)
{
    const std::optional<Commands::Command> command = Commands::Decode(GetParam().json);
    // Stops the test here when nothing was decoded, since the next line dereferences the optional.
    ASSERT_TRUE(command);
    EXPECT_EQ(Describe(*command), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Decoded,
    ::testing::Values(
        DecodedCase{{"Name"}, R"({"name":"Zoë <b>"})", u"name Zoë <b>"_qs},
        DecodedCase{{"Resume"}, R"({"resume":"00ff"})", u"resume 00ff"_qs},
        DecodedCase{{"NewTable"}, R"({"name":"Ann","table":"new"})", u"name Ann table new"_qs},
        DecodedCase{
            {"TableFirst"}, R"({ "table" : "AbC_-1" , "name":"Ann"})", u"name Ann table AbC_-1"_qs},
        DecodedCase{{"Computer"},
                    R"({"name":"Ann","computer":"perfect"})",
                    u"name Ann computer perfect"_qs},
        DecodedCase{{"FirstCell"}, R"({"move":0})", u"move 0"_qs},
        DecodedCase{{"LastCell"}, R"({"move":8})", u"move 8"_qs},
        DecodedCase{{"EmptyChat"}, R"({"chat":""})", u"chat "_qs},
        DecodedCase{{"WhiteSpace"}, " {\r\n\t\"chat\" : \"hi\" }\n", u"chat hi"_qs},
        DecodedCase{{"Escapes"}, R"({"chat":"\"\\\/\b\f\n\r\t"})", u"chat \"\\/\b\f\n\r\t"_qs},
        DecodedCase{{"UnicodeEscapes"},
                    R"({"chat":"\u00e9\u00C9\u0000"})",
                    QStringLiteral("chat éÉ") + QChar(0)},
        DecodedCase{{"EscapedPair"}, R"({"chat":"\ud83c\udfb2"})", u"chat 🎲"_qs},
        DecodedCase{{"EscapedHalfOfAPair"},
                    R"({"chat":"a\ud800b"})",
                    QStringLiteral("chat a") + QChar(0xD800) + u'b'},
        DecodedCase{{"EscapedKey"}, R"({"ch\u0061t":"x"})", u"chat x"_qs},
        DecodedCase{{"RawLineSeparator"}, "{\"chat\":\"a\u2028b\"}", u"chat a\u2028b"_qs}),
    Cases::ByName);

// Whatever the gateway writes, a page reads back as it was, every code unit; the gateway's own
// reader and Qt's agree on it.
struct WrittenCase : Cases::Named
{
    QString text;
    // Only the quoted JSON string; the test puts the object and its chat key around it.
    const char* json;
};

class Written : public ::testing::TestWithParam<WrittenCase>
{};

TEST_P(Written, ReadsBackAsItWas)
{
    const QByteArray json = Commands::ChatLine(GetParam().text, {});
    EXPECT_EQ(json, "{\"chat\":" + QByteArray(GetParam().json) + '}');
    const std::optional<Commands::Command> read = Commands::Decode(json);
    ASSERT_TRUE(read);
    EXPECT_EQ(Describe(*read), u"chat "_qs + GetParam().text);
    const QString byQt = QJsonDocument::fromJson(json).object().value(u"chat"_qs).toString();
    // Text with half a surrogate pair is not valid UTF-16, so Qt's reading is not compared for it.
    // The last three rows rest on the exact bytes and on Decode alone.
    if (GetParam().text.isValidUtf16()) {
        EXPECT_EQ(byQt, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Written,
    ::testing::Values(
        WrittenCase{{"Plain"}, u"Ann:>hi"_qs, R"("Ann:>hi")"},
        WrittenCase{{"QuoteAndBackslash"}, u"a\"b\\c"_qs, R"("a\"b\\c")"},
        WrittenCase{{"Shorthands"}, u"\b\f\n\r\t"_qs, R"("\b\f\n\r\t")"},
        WrittenCase{{"OtherControls"}, u"\u0001\u000b\u001f"_qs, R"("\u0001\u000b\u001f")"},
        WrittenCase{{"AsTheyAre"}, u"/ <b> \u007f \u2028 é"_qs, "\"/ <b> \x7f \u2028 é\""},
        WrittenCase{{"APair"}, u"🎲"_qs, "\"🎲\""},
        WrittenCase{
            {"HalfAPairAlone"}, QStringLiteral("a") + QChar(0xD800) + u'b', R"("a\ud800b")"},
        WrittenCase{{"TheOtherHalfAlone"}, QString(QChar(0xDC00)), R"("\udc00")"},
        WrittenCase{{"HalvesTheWrongWayRound"},
                    QString(QChar(0xDC00)) + QChar(0xD800),
                    R"("\udc00\ud800")"}),
    Cases::ByName);

// Whole texts are compared, so spacing and the order of members count too: within each object they
// stand in alphabetical order.
TEST(Commands, EncodeWhatThePageReads)
{
    Messages::Board board;
    board.fill(Messages::EmptyCell);
    board[4] = 1;
    // An empty cell is written as null because 0 is a symbol in play, that of the first player.
    EXPECT_EQ(Commands::BoardState(board, true),
              R"({"board":[null,null,null,null,1,null,null,null,null],"yourTurn":true})");
    // The last argument is the id of the reader: 9 is Bob's, so his entry alone has "you" true.
    // The ids themselves are not written.
    EXPECT_EQ(
        Commands::Players({{QStringLiteral("Ann"), 7, 0}, {QStringLiteral("Bob"), 9, 1}}, 9),
        R"({"players":[{"name":"Ann","symbol":0,"you":false},{"name":"Bob","symbol":1,"you":true}]})");
    EXPECT_EQ(Commands::ChatLine(QStringLiteral("Ann:>\"hi\""), {}), R"({"chat":"Ann:>\"hi\""})");
    // The first flag adds "clear", and with the second one false the text gives way to null.
    // Connected below sets both and keeps its text.
    EXPECT_EQ(Commands::ChatLine(QStringLiteral("long"), {true, false}),
              R"({"chat":null,"clear":true})");
    EXPECT_EQ(Commands::Connected({}, QStringLiteral("ab"), 140),
              R"({"connected":"**Connected to Tic-Tac-Toe server**","hold":140,"token":"ab"})");
    // With an empty token and a hold of 0, both members are left out rather than written empty.
    EXPECT_EQ(Commands::Connected({true, true}, {}, 0),
              R"({"clear":true,"connected":"**Connected to Tic-Tac-Toe server**"})");
    // The third entry is what brings the "restart" notice; the list of two above has none.
    EXPECT_EQ(Commands::Players({{QStringLiteral("Ann"), 7, 0},
                                 {QStringLiteral("Bob"), 9, 1},
                                 {QStringLiteral("Cy"), 11, 2}},
                                11),
              R"({"players":[{"name":"Ann","symbol":0,"you":false},)"
              R"({"name":"Bob","symbol":1,"you":false},{"name":"Cy","symbol":2,"you":true}],)"
              R"("restart":"*** This server has had more than two players. No moves are passed )"
              R"(on until it is restarted: ask whoever runs it to start it again ***"})");
    // Each digit is the symbol in that cell and a dot is an empty one, so "000.11..." gives cells
    // 0 to 2 to symbol 0, and 4 and 5 to symbol 1.
    EXPECT_EQ(Commands::GameOver(QStringLiteral("Ann won the game!"), {}, Cells("000.11..."),
                                 Rules::Line{0, 1, 2}),
              R"({"finished":[0,0,0,null,1,1,null,null,null],"gameover":"Ann won the game!",)"
              R"("line":[0,1,2]})");
    // A missing board or line is still written, as null, unlike the token and hold of Connected.
    EXPECT_EQ(Commands::GameOver(QStringLiteral("The game ended in a tie"), {}, std::nullopt,
                                 std::nullopt),
              R"({"finished":null,"gameover":"The game ended in a tie","line":null})");
    EXPECT_EQ(Commands::GameOver(QStringLiteral("long"), {true, false}, std::nullopt, std::nullopt),
              R"({"clear":true,"finished":null,"gameover":null,"line":null})");
    // The 7 is the reader's own id, which marks Ann as "you". No invite is given here, so neither
    // "invite" nor "table" appears.
    EXPECT_EQ(Commands::Resumed({{{QStringLiteral("Ann"), 7, 0}},
                                 7,
                                 Cells("0........"),
                                 false,
                                 {QStringLiteral("**Connected to Tic-Tac-Toe server**")}}),
              R"({"resumed":{"board":[0,null,null,null,null,null,null,null,null],)"
              R"("chat":["**Connected to Tic-Tac-Toe server**"],)"
              R"("players":[{"name":"Ann","symbol":0,"you":true}],"yourTurn":false}})");
    using Commands::Refusal;
    // Each refusal is sent as a word, its enumerator with a small first letter: NoServer becomes
    // noServer.
    EXPECT_EQ(Commands::Refused(Refusal::Full), R"({"refused":"full"})");
    EXPECT_EQ(Commands::Refused(Refusal::NoServer), R"({"refused":"noServer"})");
    EXPECT_EQ(Commands::Refused(Refusal::Busy), R"({"refused":"busy"})");
    EXPECT_EQ(Commands::Refused(Refusal::NoTable), R"({"refused":"noTable"})");
    EXPECT_EQ(Commands::Refused(Refusal::TableFull), R"({"refused":"tableFull"})");
    EXPECT_EQ(Commands::Invite(QStringLiteral("http://10.0.0.5:4080/t/abc"), QStringLiteral("abc")),
              R"({"invite":"http://10.0.0.5:4080/t/abc","table":"abc"})");
    // The quote inside the name must be escaped, or it would end the JSON string early.
    EXPECT_EQ(Commands::Left(QStringLiteral("B\"ob")), R"({"left":"B\"ob"})");
    // Empty players and chat are written as empty lists, not left out, while the address and table
    // given last add their two members.
    EXPECT_EQ(Commands::Resumed({{},
                                 7,
                                 Cells("........."),
                                 true,
                                 {},
                                 QStringLiteral("http://h/t/c"),
                                 QStringLiteral("c")}),
              R"({"resumed":{"board":[null,null,null,null,null,null,null,null,null],"chat":[],)"
              R"("invite":"http://h/t/c","players":[],"table":"c","yourTurn":true}})");
    EXPECT_EQ(Commands::Replaced(), R"({"replaced":true})");
    // Only the opening is compared here and in the next check, so the advice after the first
    // sentence can change freely. The two differ in their key.
    EXPECT_TRUE(Commands::NoSeat().startsWith(R"({"noSeat":"*** Connection with server lost.)"));
    EXPECT_TRUE(Commands::Lost().startsWith(R"({"lost":"*** Connection with server lost.)"));
}

} // namespace
