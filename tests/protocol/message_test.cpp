// SPDX-License-Identifier: GPL-3.0-or-later
#include "message.h"
#include "named_case.h"
#include "server_messages.h"

#include <gtest/gtest.h>

using namespace Messages;

namespace {

// Checks how game messages are laid out in bytes, read back, and filled with names and chat lines.
// Appending and reading share one convention: the caller passes an offset that moves past each
// field on success, so fields must be read in the order they were written. The first tests compare
// results with bytes spelled out through this helper, the layout tests with separately built
// messages. The parameterized suites then cover cutting long names and composing chat lines, one
// table row per case.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(char(value));
    return bytes;
}

TEST(Message, BuildsFieldsBackToBackLittleEndian)
{
    // Starts at a wrong value to show that NewMessage resets it.
    qsizetype offset = 99;
    QByteArray message = NewMessage(offset);
    EXPECT_EQ(offset, 0);
    EXPECT_TRUE(message.isEmpty());

    const Board board{255, 0, 1, 255, 255, 255, 255, 255, 2};
    EXPECT_TRUE(AppendBytes(message, PACKET_BOARD, offset));
    EXPECT_TRUE(AppendBytes(message, board.data(), qsizetype(board.size()), offset));
    EXPECT_TRUE(AppendBytes(message, qint32(-2), offset));
    EXPECT_TRUE(AppendBytes(message, qint16(0x0102), offset));
    EXPECT_TRUE(AppendString(message, QStringLiteral("Aé"), offset));
    EXPECT_EQ(offset, message.size());
    // The 24 bytes are 1 for the type, 9 for the board, 4 for -2 (FE FF FF FF), 2 for 0x0102 (2,
    // 1), 4 for the string's count and 4 for its two UTF-16 units.
    EXPECT_EQ(message, Bytes({2,    255,  0, 1, 255, 255, 255, 255, 255, 2, 0xFE, 0xFF,
                              0xFF, 0xFF, 2, 1, 2,   0,   0,   0,   'A', 0, 0xE9, 0}));

    // Nothing in the message marks where a field begins or what type it has, so the reads repeat
    // the types and order of the appends.
    offset = 0;
    quint8 type = 0;
    Board read{};
    qint32 id = 0;
    qint16 count = 0;
    QString text;
    EXPECT_TRUE(ReadBytes(message, type, offset));
    EXPECT_TRUE(ReadBytes(message, read.data(), qsizetype(read.size()), offset));
    EXPECT_TRUE(ReadBytes(message, id, offset));
    EXPECT_TRUE(ReadBytes(message, count, offset));
    EXPECT_TRUE(ReadString(message, text, offset));
    EXPECT_EQ(offset, message.size());
    EXPECT_EQ(type, PACKET_BOARD);
    EXPECT_EQ(read, board);
    EXPECT_EQ(id, -2);
    EXPECT_EQ(count, 0x0102);
    EXPECT_EQ(text, QStringLiteral("Aé"));
}

TEST(Message, AppendWritesAtTheOffset)
{
    QByteArray message("abcd");
    qsizetype offset = 1;
    // Bytes already at the offset are overwritten, not pushed along: XYZ replaces bcd, and the
    // length stays 4.
    EXPECT_TRUE(AppendBytes(message, "XYZ", 3, offset));
    EXPECT_EQ(message, QByteArray("aXYZ"));
    EXPECT_EQ(offset, 4);
}

TEST(Message, AppendPastTheEndFillsTheGapWithZeros)
{
    QByteArray message("ab");
    qsizetype offset = 6;
    // Bytes 2 to 5 were never written and must come out as zeros, so the message grows from 2
    // bytes to 7.
    EXPECT_TRUE(AppendBytes(message, "Z", 1, offset));
    EXPECT_EQ(message, QByteArray("ab\0\0\0\0Z", 7));
}

TEST(Message, StringsSurviveUnchanged)
{
    const QString longText(60'000, QChar(u'x'));
    // Surrogates without a partner are not valid text, and a conversion through UTF-8 would
    // replace them. They survive only if the units are copied as they are.
    const QChar unpaired[] = {QChar(0xD800), QChar(u'a'), QChar(0xDFFF)};
    const QString cases[] = {
        QString(),
        QStringLiteral("Myself"),
        QString::fromUtf8("\xF0\x9F\x98\x80 non-BMP"), // a surrogate pair
        QString(unpaired, 3),
        QStringLiteral("<b>not bold</b>\r\n\t"),
        longText,
    };
    for (const QString& text : cases) {
        qsizetype offset = 0;
        QByteArray message = NewMessage(offset);
        ASSERT_TRUE(AppendString(message, text, offset));
        // The count takes four bytes and each unit two: "Myself" has 6 units and makes 16 bytes.
        EXPECT_EQ(message.size(), 4 + 2 * text.size());
        // Old content shows that reading an empty string clears the target instead of leaving it
        // alone.
        QString read = QStringLiteral("stale");
        offset = 0;
        ASSERT_TRUE(ReadString(message, read, offset));
        EXPECT_EQ(offset, message.size());
        EXPECT_EQ(read.size(), text.size());
        EXPECT_TRUE(read == text) << text.left(20).toStdString();
    }
}

TEST(Message, EmptyStringsFollowEachOther)
{
    qsizetype offset = 0;
    QByteArray message = NewMessage(offset);
    AppendString(message, QString(), offset);
    AppendBytes(message, quint8(7), offset);
    // An empty string is just its count of zero, so the next field starts at byte 4.
    EXPECT_EQ(message, Bytes({0, 0, 0, 0, 7}));
    offset = 0;
    QString text = QStringLiteral("x");
    quint8 next = 0;
    EXPECT_TRUE(ReadString(message, text, offset));
    EXPECT_TRUE(ReadBytes(message, next, offset));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(next, 7);
}

TEST(Message, ShortReadsFailWithoutMovingOrCopying)
{
    struct Case
    {
        const char* what;
        QByteArray data;
        qsizetype start;
    };
    const Case cases[] = {
        {"nothing at all", {}, 0},
        {"three of four bytes", Bytes({1, 2, 3}), 0},
        {"offset at the end", Bytes({1, 2, 3, 4}), 4},
        {"offset past the end", Bytes({1, 2, 3, 4}), 9},
    };
    // From offset 9 in 4 bytes, what remains is negative (-5). It must count as too little, not
    // wrap to a huge unsigned size.
    for (const Case& c : cases) {
        qsizetype offset = c.start;
        qint32 value = 42;
        EXPECT_FALSE(ReadBytes(c.data, value, offset)) << c.what;
        EXPECT_EQ(value, 42) << c.what;
        EXPECT_EQ(offset, c.start) << c.what;
    }
    qsizetype offset = 0;
    // A negative size has to be refused before the null target is touched.
    EXPECT_FALSE(ReadBytes(Bytes({1}), nullptr, -1, offset));
    EXPECT_EQ(offset, 0);
}

TEST(Message, StringCountsThatRunPastTheEndFail)
{
    // The last two counts guard the doubling to bytes. In 32 bits, 2^31 units would wrap to 0
    // bytes, and 2^31 + 1 units to 2, exactly the two bytes that follow, so the read would seem to
    // fit.
    const QByteArray cases[] = {
        Bytes({1, 0, 0}),                   // count cut short
        Bytes({2, 0, 0, 0, 'a', 0, 'b'}),   // one byte missing
        Bytes({0xFF, 0xFF, 0xFF, 0xFF}),    // 2^32 - 1 units, none there
        Bytes({0x00, 0x00, 0x00, 0x80, 1}), // 2^31 units
        Bytes({0x01, 0x00, 0x00, 0x80, 1, 0}),
    };
    for (const QByteArray& data : cases) {
        qsizetype offset = 0;
        QString text = QStringLiteral("kept");
        EXPECT_FALSE(ReadString(data, text, offset)) << data.toHex().toStdString();
        // The count alone may have been readable, yet a failed string must not leave the offset
        // behind it.
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(text, QStringLiteral("kept"));
    }
}

// Each layout as the tests' own byte-by-byte builders give it, and read back.
TEST(Layouts, EachMessageIsBuiltAsItsLayoutSays)
{
    const Board board = Cells("0.1..1..0");
    // The second entry has no name and a negative id, so an empty string in mid-list and the sign
    // are covered too.
    const QList<PlayerEntry> players{{QStringLiteral("Ann"), 7, 0}, {QString(), -3, 1}};
    EXPECT_EQ(NewChat(QStringLiteral("Ann:>hi")), TextMessage(PACKET_CHAT, "Ann:>hi"));
    EXPECT_EQ(NewGameOver(QStringLiteral("Ann won the game!")),
              TextMessage(PACKET_GAMEOVER, "Ann won the game!"));
    EXPECT_EQ(NewMove(board), MoveMessage(board));
    EXPECT_EQ(NewTurn(board, -9), BoardMessage(board, -9));
    EXPECT_EQ(NewPlayerList(players), PlayerListMessage({players.begin(), players.end()}));
    EXPECT_EQ(NewPlayerList({}), PlayerListMessage({}));
}

TEST(Layouts, ReadersTakeWhatTheBuildersWrote)
{
    const Board board = Cells("0.1..1..0");
    Board readBoard{};
    qint32 next = 0;
    // The readers start behind the type byte, which the caller is expected to have read.
    qsizetype offset = 1;
    ASSERT_TRUE(ReadTurn(NewTurn(board, 42), readBoard, next, offset));
    EXPECT_EQ(readBoard, board);
    EXPECT_EQ(next, 42);
    // One byte of type, nine of board and four of the next id make 14.
    EXPECT_EQ(offset, 14);

    const QList<PlayerEntry> players{{QStringLiteral("Ann"), 7, 0}, {QString(), -3, 1}};
    QList<PlayerEntry> read;
    std::vector<qsizetype> whole;
    offset = 1;
    // The callback gets the index of each entry once it is read whole, hence 0 and then 1.
    ASSERT_TRUE(ReadPlayerList(NewPlayerList(players), read, offset,
                               [&](qsizetype i) { whole.push_back(i); }));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].Name, QStringLiteral("Ann"));
    EXPECT_EQ(read[1].PlayerId, -3);
    EXPECT_EQ(read[1].Symbol, 1);
    EXPECT_EQ(whole, (std::vector<qsizetype>{0, 1}));
}

TEST(Layouts, AListMakesNoMoreEntriesThanItsBytesCanHold)
{
    // The largest count with nothing behind it, and with one entry behind it.
    QList<PlayerEntry> read;
    qsizetype offset = 1;
    // FF 7F is 32767, the largest signed 16-bit count. The list must fail for lack of bytes and
    // hold no entries made in advance.
    EXPECT_FALSE(ReadPlayerList(Bytes({6, 0xFF, 0x7F}), read, offset));
    EXPECT_TRUE(read.isEmpty());

    QByteArray one = PlayerListMessage({{QStringLiteral("Ann"), 7, 0}});
    // Bytes 1 and 2 hold the count; the single entry behind them stays intact.
    one[1] = char(0xFF);
    one[2] = char(0x7F);
    offset = 1;
    EXPECT_FALSE(ReadPlayerList(one, read, offset));
    // A failed read keeps the entries that were whole, so the return value, not the size of the
    // list, tells whether it is complete.
    EXPECT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].Name, QStringLiteral("Ann"));

    // A negative count is a list of none.
    offset = 1;
    // FE FF is -2. The read succeeds and also clears the entry left by the read before.
    EXPECT_TRUE(ReadPlayerList(Bytes({6, 0xFE, 0xFF}), read, offset));
    EXPECT_TRUE(read.isEmpty());
}

constexpr char16_t High = 0xD83D; // with Low: U+1F600
constexpr char16_t Low = 0xDE00;

// The base holds the case's name, which is why each row opens with a braced string of its own.
struct NameCase : Cases::Named
{
    QString given;
    qsizetype kept; // code units
};

// A run of 'm' of the given length with the given units after it.
QString Name(qsizetype ms, std::initializer_list<char16_t> tail = {})
{
    QString name(ms, QLatin1Char('m'));
    for (const char16_t unit : tail)
        name.append(QChar(unit));
    return name;
}

class NameCut : public ::testing::TestWithParam<NameCase>
{};

TEST_P(NameCut, KeepsTheFirstUnitsUpToAWholeCodePoint)
{
    const NameCase& row = GetParam();
    // The expected text is always a prefix of the given one: the cut adds no mark and replaces no
    // unit.
    EXPECT_EQ(CutName(row.given), row.given.left(row.kept));
}

// The limit is 256 units, and only a real pair split by it moves the cut. With High at index 255
// and Low at 256 the name keeps 255 units; one place earlier the pair fits and 256 stay. A High
// followed by x or by another High is no pair, so it is kept at 255 like any other unit.
INSTANTIATE_TEST_SUITE_P(
    Names, NameCut,
    ::testing::Values(NameCase{{"Short"}, QStringLiteral("Zoë"), 3},
                      NameCase{{"Empty"}, QString(), 0},
                      NameCase{{"ExactlyTheLimit"}, Name(256), 256},
                      NameCase{{"Long"}, Name(8'000), 256},
                      NameCase{{"PairAcrossTheLimit"}, Name(255, {High, Low, u'x'}), 255},
                      NameCase{{"PairJustInside"}, Name(254, {High, Low, u'x'}), 256},
                      NameCase{{"PairJustOutside"}, Name(256, {High, Low}), 256},
                      NameCase{{"LoneHighAtTheLimit"}, Name(255, {High, u'x'}), 256},
                      NameCase{{"LoneHighLastOfTheName"}, Name(255, {High}), 256},
                      NameCase{{"LoneLowPastTheLimit"}, Name(256, {Low, Low}), 256},
                      NameCase{{"TwoHighsAcrossTheLimit"}, Name(255, {High, High, Low}), 256}),
    Cases::ByName);

// Holds the two inputs and the line they should make, with line breaks in the typed text already
// turned into spaces.
struct ComposedCase : Cases::Named
{
    QString player;
    QString typed;
    QString line;
};

class Composed : public ::testing::TestWithParam<ComposedCase>
{};

// The line as text and the line composed straight into its message are the same line.
TEST_P(Composed, IsOneLineWithTheNameInFront)
{
    const ComposedCase& row = GetParam();
    EXPECT_EQ(ComposeChatLine(row.player, row.typed), row.line);
    // Compares the two overloads byte for byte, so a change to how breaks are replaced must reach
    // both.
    EXPECT_EQ(NewChat(row.player, row.typed), NewChat(row.line));
}

// A CR directly followed by LF is one break and gives one space; every other CR or LF gives its
// own. So CR CR LF gives two spaces, and so does LF CR. Tab, vertical tab, form feed and the code
// points next to U+2028 and U+2029 stay as typed.
INSTANTIATE_TEST_SUITE_P(
    Lines, Composed,
    ::testing::Values(ComposedCase{{"Plain"}, u"Ann"_qs, u"hi"_qs, u"Ann:>hi"_qs},
                      ComposedCase{{"NothingTyped"}, u"Ann"_qs, {}, u"Ann:>"_qs},
                      ComposedCase{{"NoName"}, {}, u"hi"_qs, u":>hi"_qs},
                      ComposedCase{{"EveryBreak"},
                                   u"Ann"_qs,
                                   u"a\r\nb\nc\rd\u2028e\u2029f\u0085g"_qs,
                                   u"Ann:>a b c d e f g"_qs},
                      ComposedCase{{"CrBeforeCrLf"}, u"Ann"_qs, u"a\r\r\nb"_qs, u"Ann:>a  b"_qs},
                      ComposedCase{{"LfBeforeCrLf"}, u"Ann"_qs, u"a\n\r\nb"_qs, u"Ann:>a  b"_qs},
                      ComposedCase{{"CrLast"}, u"Ann"_qs, u"a\r"_qs, u"Ann:>a "_qs},
                      ComposedCase{{"LfCr"}, u"Ann"_qs, u"a\n\rb"_qs, u"Ann:>a  b"_qs},
                      ComposedCase{{"NotBreaks"},
                                   u"Zoë"_qs,
                                   u"\t\v\f\u2027\u202a🎲"_qs,
                                   u"Zoë:>\t\v\f\u2027\u202a🎲"_qs}),
    Cases::ByName);

TEST(Message, SameContentGivesSameBytes)
{
    // Each call starts from a fresh message, so bytes left unset or state carried between calls
    // could show up as a difference.
    const auto build = [] {
        qsizetype offset = 0;
        QByteArray message = NewMessage(offset);
        AppendBytes(message, PACKET_CHAT, offset);
        AppendString(message, QStringLiteral("Myself:>hi"), offset);
        return message;
    };
    EXPECT_EQ(build(), build());
}

} // namespace
