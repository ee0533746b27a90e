// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <charconv>

using namespace Messages;

namespace Commands {

namespace {

using namespace Qt::Literals::StringLiterals;

// The desktop client's hint for as long as the server's roster holds more than two, and its line
// for a lost connection.
const QString& RestartHint = Texts::FullRosterLine;
const QString& LostLine = Texts::LostLine;

constexpr char HexDigits[] = "0123456789abcdef";

// JSON's escapes of one letter, read and written alike; the writer is never asked for '/'.
struct Shorthand
{
    char16_t letter;
    char16_t unit;
};
constexpr Shorthand Shorthands[] = {{u'"', u'"'},  {u'\\', u'\\'}, {u'/', u'/'},  {u'b', u'\b'},
                                    {u'f', u'\f'}, {u'n', u'\n'},  {u'r', u'\r'}, {u't', u'\t'}};

// The bytes that end a string's run of bytes taken as they are: a control, the quote, the
// backslash.
constexpr std::array<bool, 256> EndsARun = [] {
    std::array<bool, 256> ends{};
    for (size_t unit = 0; unit < 0x20; ++unit)
        ends[unit] = true;
    ends[size_t('"')] = ends[size_t('\\')] = true;
    return ends;
}();

int HexValue(char16_t digit)
{
    if (digit >= u'0' && digit <= u'9')
        return digit - u'0';
    if (digit >= u'a' && digit <= u'f')
        return digit - u'a' + 10;
    if (digit >= u'A' && digit <= u'F')
        return digit - u'A' + 10;
    return -1;
}

// The page's messages read by hand: an object of one member, with JSON's white space between
// tokens, as strict as JSON itself and stricter where a page never writes otherwise (a cell is
// one digit). Nothing that is not understood is taken.
class Reader
{
public:
    explicit Reader(QByteArrayView json) : json_(json) {}

    bool take(char token)
    {
        skipSpace();
        if (at_ == json_.size() || json_[at_] != token)
            return false;
        ++at_;
        return true;
    }

    bool atEnd()
    {
        skipSpace();
        return at_ == json_.size();
    }

    std::optional<QString> text();
    std::optional<QByteArrayView> plainText();

    std::optional<int> cell()
    {
        skipSpace();
        if (at_ == json_.size() || json_[at_] < '0' || json_[at_] > '8')
            return std::nullopt;
        return json_[at_++] - '0';
    }

private:
    void skipSpace()
    {
        while (at_ < json_.size() && (json_[at_] == ' ' || json_[at_] == '\t' ||
                                      json_[at_] == '\n' || json_[at_] == '\r'))
            ++at_;
    }

    std::optional<char16_t> escaped();
    std::optional<char16_t> hex();

    QByteArrayView json_; // UTF-8, found valid
    qsizetype at_ = 0;
};

// A string, its escapes undone; unpaired surrogates are carried as every text of the game is.
std::optional<QString> Reader::text()
{
    // Most have no escape: read as they stand, in one go.
    if (const std::optional<QByteArrayView> plain = plainText())
        return QString::fromUtf8(*plain);
    if (!take('"'))
        return std::nullopt;
    QString text;
    qsizetype plain = at_; // where the run of units taken as they are began
    while (at_ < json_.size()) {
        const uchar unit = uchar(json_[at_]);
        if (unit < 0x20)
            return std::nullopt;
        if (unit != '"' && unit != '\\') {
            ++at_;
            continue;
        }
        text += QString::fromUtf8(json_.sliced(plain, at_ - plain));
        ++at_;
        if (unit == '"')
            return text;
        const std::optional<char16_t> escape = escaped();
        if (!escape)
            return std::nullopt;
        text += QChar(*escape);
        plain = at_;
    }
    return std::nullopt;
}

// A string that has no escape, as it stands; none, and nothing taken, for any other.
std::optional<QByteArrayView> Reader::plainText()
{
    const qsizetype start = at_;
    if (!take('"'))
        return std::nullopt;
    const auto* const begin = json_.begin() + at_;
    const auto* const end =
        std::find_if(begin, json_.end(), [](char unit) { return EndsARun[uchar(unit)]; });
    if (end == json_.end() || *end != '"') {
        at_ = start;
        return std::nullopt;
    }
    at_ = end + 1 - json_.begin();
    return QByteArrayView(begin, end);
}

std::optional<char16_t> Reader::escaped()
{
    if (at_ == json_.size())
        return std::nullopt;
    const char16_t letter = uchar(json_[at_++]);
    if (letter == u'u')
        return hex();
    for (const Shorthand& shorthand : Shorthands) {
        if (shorthand.letter == letter)
            return shorthand.unit;
    }
    return std::nullopt;
}

std::optional<char16_t> Reader::hex()
{
    if (json_.size() - at_ < 4)
        return std::nullopt;
    char16_t unit = 0;
    for (const char digit : json_.sliced(at_, 4)) {
        const int value = HexValue(uchar(digit));
        if (value < 0)
            return std::nullopt;
        unit = char16_t(unit * 16 + value);
    }
    at_ += 4;
    return unit;
}

// JSON text written by hand, in the UTF-8 it goes out in: some of the gateway's messages go out
// thousands of times a second.
class Json
{
public:
    // Room for the message as it is most often, so that it is written into one allocation.
    explicit Json(qsizetype room = 64) { text_.reserve(room); }

    // Punctuation and keys, as written: ASCII.
    Json& operator<<(QLatin1StringView fixed)
    {
        text_ += QByteArrayView(fixed.data(), fixed.size());
        return *this;
    }
    Json& operator<<(int number)
    {
        char digits[12];
        const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
        text_ += QByteArrayView(digits, written.ptr);
        return *this;
    }
    Json& operator<<(bool truth) { return *this << (truth ? "true"_L1 : "false"_L1); }
    // Text, quoted, with what a JSON string cannot hold as it is escaped, and half of a surrogate
    // pair as its escape, so that the page gets every code unit.
    Json& operator<<(QStringView text);

    QByteArray take() { return std::move(text_); }

private:
    QByteArray text_;
};

// The longest a unit can take: its escape, \uXXXX.
constexpr qsizetype MostBytesAUnit = 6;

char* Escape(char16_t unit, char* out)
{
    *out++ = '\\';
    for (const Shorthand& shorthand : Shorthands) {
        if (shorthand.unit == unit) {
            *out++ = char(shorthand.letter);
            return out;
        }
    }
    for (const char digit : {'u', HexDigits[unit >> 12], HexDigits[(unit >> 8) & 0xF],
                             HexDigits[(unit >> 4) & 0xF], HexDigits[unit & 0xF]})
        *out++ = digit;
    return out;
}

// One pass over the text escapes and encodes it.
Json& Json::operator<<(QStringView text)
{
    const qsizetype at = text_.size();
    text_.resize(at + MostBytesAUnit * text.size() + 2);
    char* out = text_.data() + at;
    *out++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\')
                *out++ = char(unit);
            else
                out = Escape(unit, out);
        } else if (unit < 0x800) {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(unit, text[++i].unicode());
            *out++ = char(0xF0 | (point >> 18));
            *out++ = char(0x80 | ((point >> 12) & 0x3F));
            *out++ = char(0x80 | ((point >> 6) & 0x3F));
            *out++ = char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(unit)) {
            out = Escape(unit, out);
        } else {
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    *out++ = '"';
    text_.truncate(out - text_.constData());
    return *this;
}

Json& operator<<(Json& json, const Board& board)
{
    for (size_t cell = 0; cell < board.size(); ++cell) {
        json << (cell == 0 ? "["_L1 : ","_L1);
        if (board[cell] == EmptyCell)
            json << "null"_L1;
        else
            json << int(board[cell]);
    }
    return json << "]"_L1;
}

// What the log's rule made of a line: null where the log could not hold it.
void Line(Json& json, const QString& line, ChatLog::Added added)
{
    if (added.shown)
        json << line;
    else
        json << "null"_L1;
}

// "clear" after the line, where the log starts again before it.
void Clear(Json& json, ChatLog::Added added)
{
    if (added.cleared)
        json << ",\"clear\":true"_L1;
}

// The messages that go out once a game or less are written with Qt's JSON, whose objects keep
// their keys in alphabetical order; only the chat line and the board are written by hand.
QByteArray Written(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonValue LineValue(const QString& line, ChatLog::Added added)
{
    return added.shown ? QJsonValue(line) : QJsonValue(QJsonValue::Null);
}

// A line for the log, under key, with "clear" where the log starts again before it.
QJsonObject Logged(const QString& key, const QString& line, ChatLog::Added added)
{
    QJsonObject object{{key, LineValue(line, added)}};
    if (added.cleared)
        object.insert(u"clear"_s, true);
    return object;
}

QJsonValue BoardValue(const Board& board)
{
    QJsonArray cells;
    for (const quint8 cell : board)
        cells.append(cell == EmptyCell ? QJsonValue(QJsonValue::Null) : QJsonValue(int(cell)));
    return cells;
}

void AddPlayers(QJsonObject& object, const QList<PlayerEntry>& roster, qint32 ownId)
{
    QJsonArray players;
    for (const PlayerEntry& entry : roster) {
        players.append(QJsonObject{{u"name"_s, entry.Name},
                                   {u"symbol"_s, int(entry.Symbol)},
                                   {u"you"_s, entry.PlayerId == ownId}});
    }
    object.insert(u"players"_s, players);
    if (Rules::PassesNoMoves(roster.size()))
        object.insert(u"restart"_s, RestartHint);
}

QByteArray Said(const QString& key, const QJsonValue& value)
{
    return Written(QJsonObject{{key, value}});
}

// The members of an object as the page writes them, each key once.
struct Members
{
    std::optional<int> move;
    std::optional<QString> name, resume, chat, table, computer;

    // How many were given.
    int count() const
    {
        return int(move.has_value()) + int(name.has_value()) + int(resume.has_value()) +
               int(chat.has_value()) + int(table.has_value()) + int(computer.has_value());
    }
};

// A key is compared as it stands; only one spelled with escapes, which no page writes, is read as
// text first.
std::optional<QByteArray> Key(Reader& reader)
{
    if (const std::optional<QByteArrayView> plain = reader.plainText())
        return plain->toByteArray();
    const std::optional<QString> text = reader.text();
    return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
}

// One member into its place; false for a key unknown or given before, or a value not its kind.
bool ReadMember(Reader& reader, Members& members)
{
    const std::optional<QByteArray> key = Key(reader);
    if (!key || !reader.take(':'))
        return false;
    if (*key == "move") {
        members.move = members.move ? std::nullopt : reader.cell();
        return members.move.has_value();
    }
    std::optional<QString>* const place = *key == "name"       ? &members.name
                                          : *key == "resume"   ? &members.resume
                                          : *key == "chat"     ? &members.chat
                                          : *key == "table"    ? &members.table
                                          : *key == "computer" ? &members.computer
                                                               : nullptr;
    if (!place || place->has_value())
        return false;
    *place = reader.text();
    return place->has_value();
}

// Exactly one of the messages: one member, or a name with one place to sit.
std::optional<Command> FromMembers(Members&& members)
{
    const int count = members.count();
    if (members.name && count == 1 + int(members.table || members.computer))
        return Join{std::move(*members.name), std::move(members.table),
                    std::move(members.computer)};
    if (count != 1)
        return std::nullopt;
    if (members.move)
        return Move{*members.move};
    if (members.resume)
        return Resume{std::move(*members.resume)};
    if (members.chat)
        return Chat{std::move(*members.chat)};
    return std::nullopt;
}

} // namespace

std::optional<Command> Decode(QByteArrayView json)
{
    if (!json.isValidUtf8())
        return std::nullopt;
    Reader reader(json);
    if (!reader.take('{'))
        return std::nullopt;
    // No message of the page's has more than two members.
    Members members;
    for (int read = 0; read < 2; ++read) {
        if (!ReadMember(reader, members))
            return std::nullopt;
        if (!reader.take(','))
            break;
        if (read == 1)
            return std::nullopt;
    }
    if (!reader.take('}') || !reader.atEnd())
        return std::nullopt;
    return FromMembers(std::move(members));
}

QByteArray Connected(ChatLog::Added added, const QString& token, int holdSeconds)
{
    QJsonObject object = Logged(u"connected"_s, ConnectedLine, added);
    if (!token.isEmpty()) {
        object.insert(u"hold"_s, holdSeconds);
        object.insert(u"token"_s, token);
    }
    return Written(object);
}

QByteArray Players(const QList<PlayerEntry>& roster, qint32 ownId)
{
    QJsonObject object;
    AddPlayers(object, roster, ownId);
    return Written(object);
}

QByteArray BoardState(const Board& board, bool yourTurn)
{
    Json json;
    json << "{\"board\":"_L1 << board << ",\"yourTurn\":"_L1 << yourTurn << "}"_L1;
    return json.take();
}

QByteArray ChatLine(const QString& line, ChatLog::Added added)
{
    Json json(MostBytesAUnit * line.size() + 32);
    json << "{\"chat\":"_L1;
    Line(json, line, added);
    Clear(json, added);
    return (json << "}"_L1).take();
}

QByteArray GameOver(const QString& result, ChatLog::Added added,
                    const std::optional<Board>& finished, const std::optional<Rules::Line>& line)
{
    QJsonObject object = Logged(u"gameover"_s, result, added);
    object.insert(u"finished"_s, finished ? BoardValue(*finished) : QJsonValue(QJsonValue::Null));
    object.insert(u"line"_s, line ? QJsonArray{(*line)[0], (*line)[1], (*line)[2]}
                                  : QJsonValue(QJsonValue::Null));
    return Written(object);
}

QByteArray Resumed(const State& state)
{
    QJsonObject object{{u"board"_s, BoardValue(state.board)},
                       {u"chat"_s, QJsonArray::fromStringList(state.lines)},
                       {u"yourTurn"_s, state.yourTurn}};
    AddPlayers(object, state.roster, state.ownId);
    if (!state.table.isEmpty()) {
        object.insert(u"invite"_s, state.invite);
        object.insert(u"table"_s, state.table);
    }
    return Said(u"resumed"_s, object);
}

QByteArray Refused(Refusal why)
{
    constexpr QLatin1StringView Words[] = {"full"_L1, "noServer"_L1, "busy"_L1, "noTable"_L1,
                                           "tableFull"_L1};
    return Said(u"refused"_s, QString(Words[int(why)]));
}

QByteArray Invite(const QString& link, const QString& table)
{
    return Written(QJsonObject{{u"invite"_s, link}, {u"table"_s, table}});
}

QByteArray Left(const QString& name)
{
    return Said(u"left"_s, name);
}

QByteArray NoSeat()
{
    return Said(u"noSeat"_s, LostLine);
}

QByteArray Replaced()
{
    return Said(u"replaced"_s, true);
}

QByteArray Lost()
{
    return Said(u"lost"_s, LostLine);
}

} // namespace Commands
