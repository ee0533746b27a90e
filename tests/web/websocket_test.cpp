// SPDX-License-Identifier: GPL-3.0-or-later
#include "named_case.h"
#include "websocket.h"

#include <QStringDecoder>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <sys/uio.h>

using namespace WebSocket;
using Status = Reader::Status;

namespace {

// The longest message of these tests: room for RFC 6455's 64 KiB example, and a bound that a
// stream can fill.
constexpr qsizetype Bound = 70000;

// QByteArray::fromHex passes over characters that are not hexadecimal digits, so a case may put
// spaces between the parts of a frame, as "81 7f 0000000000000005 48656c6c6f" does.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Empties a queue the way a vectored write would: takes up to eight pieces at a time, copies them
// and pops as many bytes as were copied. It ends only if pieces() gives at least one for a queue
// that is not empty.
QByteArray Drained(Session::Wire::FrameQueue& queue)
{
    QByteArray bytes;
    while (!queue.isEmpty()) {
        iovec pieces[8];
        const int count = queue.pieces(pieces, int(std::size(pieces)));
        // The pieces behind the one being popped are read on later turns of this loop, so popping
        // from the front must leave their memory where it was.
        for (int i = 0; i < count; ++i) {
            bytes.append(static_cast<const char*>(pieces[i].iov_base),
                         qsizetype(pieces[i].iov_len));
            queue.pop(qsizetype(pieces[i].iov_len));
        }
    }
    return bytes;
}

// The bytes of a single frame as the server's Write makes them, from a queue of its own, so that
// nothing of an earlier frame gets in.
QByteArray Written(Opcode opcode, QByteArrayView payload)
{
    Session::Wire::FrameQueue queue;
    Write(opcode, payload, queue);
    return Drained(queue);
}

// A frame as a client sends it: the server's form of it, masked. The first byte is taken as
// given, so that it may be any a page could send.
QByteArray Masked(QByteArrayView plain, QByteArrayView key = "\x37\xfa\x21\x3d")
{
    // The low seven bits of the second byte are the length itself up to 125; 126 says that two
    // more bytes of length follow, and 127 that eight do. The head before the key is thus 2, 4 or
    // 10 bytes long.
    const quint8 length = quint8(plain[1]) & 0x7F;
    const qsizetype head = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0);
    QByteArray frame = plain.first(head).toByteArray() + key.toByteArray();
    // The top bit of the second byte tells the reader that a key follows the length; without it
    // the frame is refused as unmasked.
    frame[1] = char(frame[1] | 0x80);
    // The key is counted from the first byte of the payload, not of the frame. With the default
    // key, "Hello" (48 65 6c 6c 6f) becomes 7f 9f 4d 51 58, the fifth byte using the key's first
    // again.
    for (qsizetype i = head; i < plain.size(); ++i)
        frame += char(plain[i] ^ key[(i - head) % 4]);
    return frame;
}

// Write is used here for the length form and the payload alone; its first byte is then replaced by
// the one given. So a case can ask for reserved bits, unknown opcodes, missing final bits or a
// ping over 125 bytes, which are then masked like any good frame.
QByteArray Client(quint8 first, QByteArrayView payload)
{
    QByteArray plain = Written(Opcode::Text, payload);
    plain[0] = char(first);
    return Masked(plain);
}

// What one call of the reader's next() gave, kept in a form that outlives the call and can be
// compared with what a case expects.
struct Event
{
    Status status;
    // A failure has no opcode of its own, so it keeps this default; Read and the expected events
    // both build theirs through Failed, and so compare equal.
    Opcode opcode = Opcode::Continuation;
    QByteArray payload;

    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by the argument's type and uses it when a comparison fails. At most 16
// bytes of the payload are shown, next to its full size, since some payloads here are 70000 bytes
// long.
void PrintTo(const Event& event, std::ostream* out)
{
    *out << "{status " << int(event.status) << ", opcode " << int(event.opcode) << ", "
         << event.payload.size() << " bytes " << event.payload.left(16).toHex().constData() << "}";
}

Event Text(QByteArray payload)
{
    return {Status::Message, Opcode::Text, std::move(payload)};
}

Event Binary(QByteArray payload)
{
    return {Status::Message, Opcode::Binary, std::move(payload)};
}

Event Control(Opcode opcode, QByteArray payload)
{
    return {Status::Control, opcode, std::move(payload)};
}

// A failure carries neither opcode nor payload: whatever next() may have left in its output
// arguments is not part of the comparison.
Event Failed(Status status)
{
    return {status, Opcode::Continuation, {}};
}

// Feeds the stream in pieces of the sizes given, over and over, and collects what the reader
// hands out, up to a failure; checks what it holds after every piece.
std::vector<Event> Read(QByteArrayView stream, const std::vector<qsizetype>& pieces,
                        qsizetype bound = Bound)
{
    Reader reader(bound);
    std::vector<Event> events;
    for (qsizetype at = 0, i = 0; at < stream.size(); ++i) {
        // The sizes are taken in turn and begun again when they run out, and the last piece is cut
        // to what is left. A size of zero would never move the stream on, so the sizes must be
        // positive; an empty stream does not enter the loop.
        const qsizetype piece = std::min(pieces[size_t(i) % pieces.size()], stream.size() - at);
        reader.append(stream.sliced(at, piece));
        at += piece;
        // Taken before next() has had a chance to consume anything, so the piece just added may
        // still lie on top of what the reader is allowed to keep.
        EXPECT_LE(reader.buffered(), bound + Reader::MaxHeldBeyondMessage + piece);
        Opcode opcode;
        QByteArrayView payload;
        // One piece may complete many frames or none, so the reader is asked until it needs more.
        // Stopping earlier would leave whole frames behind and break the check on what is held
        // after the loop.
        for (Status status; (status = reader.next(opcode, payload)) != Status::NeedMore;) {
            // Anything but a message, a control or NeedMore ends the connection. It is recorded
            // once, the reader must have let go of all it held, and the rest of the stream is not
            // fed.
            if (status != Status::Message && status != Status::Control) {
                events.push_back(Failed(status));
                EXPECT_EQ(reader.buffered(), 0);
                return events;
            }
            EXPECT_LE(payload.size(), status == Status::Message ? bound : MaxControlPayload);
            // The payload is a view into the reader's own memory, so it is copied before the
            // reader is called again.
            events.push_back({status, opcode, payload.toByteArray()});
        }
        // With the whole frames taken out, the size of the last piece no longer counts: what
        // remains must fit the bound and the reader's fixed allowance beyond it.
        EXPECT_LE(reader.buffered(), bound + Reader::MaxHeldBeyondMessage);
    }
    return events;
}

// Whole, byte by byte, in even pieces and in pieces of random sizes.
std::vector<std::vector<qsizetype>> Splits(qsizetype whole)
{
    // Single bytes put a break at every place in a frame: inside the head, the length, the key and
    // the payload. The other sizes let breaks drift across frames, and 4096 takes many small
    // frames at once.
    std::vector<std::vector<qsizetype>> splits{{whole}, {1}, {2}, {3}, {7}, {125}, {4096}};
    for (unsigned seed = 1; seed <= 4; ++seed) {
        // Seeded with 1 to 4 and not from the clock, so a failing split comes back on the next
        // run.
        std::mt19937 random(seed);
        // From 1, since Read needs pieces that are not empty, up to 150, 300, 450 and 600 for the
        // four seeds.
        std::uniform_int_distribution<qsizetype> size(1, seed * 150);
        auto& split = splits.emplace_back(64);
        for (auto& piece : split)
            piece = size(random);
    }
    return splits;
}

// Lists the sizes in a failure's message, so that the split which broke a stream can be fed again
// by hand.
std::string Described(const std::vector<qsizetype>& split)
{
    std::string pieces;
    for (const qsizetype piece : split)
        pieces += std::to_string(piece) + ' ';
    return "pieces " + pieces;
}

// Key and answer are the pair from the RFC's own example; a browser compares the answer with what
// it worked out itself and gives up the connection if they differ.
TEST(WebSocketHandshake, AcceptAnswersTheKeyAsRfc6455Does)
{
    EXPECT_EQ(AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

struct KeyCase : Cases::Named
{
    QByteArray key;
    bool valid;
};

class Keys : public ::testing::TestWithParam<KeyCase>
{};

// Sixteen bytes make 22 base64 characters and two signs of padding. Being 24 characters long is
// not enough: seventeen and eighteen bytes are that long too, and so are the cases with a space or
// padding inside.
TEST_P(Keys, AreSixteenBytesInBase64)
{
    EXPECT_EQ(IsKey(GetParam().key), GetParam().valid);
}

// The 22nd character carries two bits of the key, and its other four must be zero. "Q" is 16, or
// 010000, and passes; "R" is 17, or 010001, and is the bit left over in BitsLeftOver. A lenient
// decoder would read both as the same sixteen bytes.
INSTANTIATE_TEST_SUITE_P(
    Handshake, Keys,
    ::testing::Values(KeyCase{{"Rfc6455Example"}, "dGhlIHNhbXBsZSBub25jZQ==", true},
                      KeyCase{{"Zeros"}, "AAAAAAAAAAAAAAAAAAAAAA==", true},
                      KeyCase{{"PlusAndSlash"}, "+/+/+/+/+/+/+/+/+/+/+w==", true},
                      KeyCase{{"Empty"}, "", false},
                      KeyCase{{"WithoutPadding"}, "dGhlIHNhbXBsZSBub25jZQ", false},
                      KeyCase{{"FifteenBytes"}, "AAAAAAAAAAAAAAAAAAAA", false},
                      KeyCase{{"SeventeenBytes"}, "AAAAAAAAAAAAAAAAAAAAAAA=", false},
                      KeyCase{{"EighteenBytes"}, "AAAAAAAAAAAAAAAAAAAAAAAA", false},
                      KeyCase{{"UrlAlphabet"}, "-_-_-_-_-_-_-_-_-_-_-w==", false},
                      KeyCase{{"BitsLeftOver"}, "dGhlIHNhbXBsZSBub25jZR==", false},
                      KeyCase{{"PaddingInside"}, "dGhlIHNh=XBsZSBub25jZQ==", false},
                      KeyCase{{"Space"}, "dGhlIHNhbXBsZSBub25j Q==", false},
                      KeyCase{{"SpaceAround"}, " dGhlIHNhbXBsZSBub25jZQ== ", false}),
    Cases::ByName);

// A stream as a client sends it and all that must come of it, in order; where the stream breaks a
// rule, the failure is the last event.
struct StreamCase : Cases::Named
{
    QByteArray stream;
    std::vector<Event> events;
};

class Streams : public ::testing::TestWithParam<StreamCase>
{};

// How the network cuts a stream must not change what is read, so one list of events has to hold
// for all the splits, from the whole stream at once to single bytes.
TEST_P(Streams, ReadTheSameInEverySplit)
{
    for (const auto& split : Splits(GetParam().stream.size()))
        EXPECT_EQ(Read(GetParam().stream, split), GetParam().events) << Described(split);
}

// The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256 is
// 1792 + 1, which is 1 in a byte. A block that is moved or read twice therefore shows. Not for
// texts: byte 19 is 0x85, which is no UTF-8 on its own.
QByteArray Bytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// Bytes of a text: a text's are UTF-8.
QByteArray Letters(qsizetype size)
{
    // Plain ASCII, so any cut falls between characters and a text of any length is valid.
    QByteArray letters(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        letters[i] = char('a' + i % 26);
    return letters;
}

// Chat lines, fragmented messages with controls between their fragments, and every length form.
QByteArray Mixed(std::vector<Event>& events)
{
    // Stream and expected events are built side by side, so each frame added here needs its event
    // added in the order in which it will be read.
    QByteArray stream;
    for (int i = 0; i < 300; ++i) {
        const QByteArray line = "line " + QByteArray::number(i) + QByteArray(i % 41, 'x');
        stream += Client(0x81, line);
        events.push_back(Text(line));
        // True for six of the lines, from 7 to 257. Each adds a binary message in three fragments:
        // a 16-bit length, an empty one and a 64-bit length. The largest is 383 + 65793 = 66176
        // bytes, which still fits the bound of 70000.
        if (i % 50 == 7) {
            const QByteArray long1 = Bytes(126 + i), long2 = Bytes(65536 + i);
            stream += Client(0x02, long1) + Client(0x89, "ping") + Client(0x00, {}) +
                      Client(0x8A, {}) + Client(0x80, long2);
            // The ping and the pong come before the message although its first fragment was sent
            // ahead of them: controls are handed out at once, a message when its final fragment is
            // in.
            events.insert(events.end(), {Control(Opcode::Ping, "ping"), Control(Opcode::Pong, {}),
                                         Binary(long1 + long2)});
        }
    }
    stream += Client(0x88, ClosePayload(CloseCode::Normal, "bye"));
    events.push_back(Control(Opcode::Close, ClosePayload(CloseCode::Normal, "bye")));
    return stream;
}

// Made by a function because Mixed fills the events while it returns the stream, which a braced
// initializer in the list below could not do in one step.
StreamCase MixedCase()
{
    StreamCase mixed{{"ManyFramesOfEveryKind"}, {}, {}};
    mixed.stream = Mixed(mixed.events);
    return mixed;
}

const QByteArray Hello = "Hello";

// Some limits met here from the allowed side: a message of exactly 70000 bytes, controls of
// exactly 125, and a length of 5 written in eight bytes, which the reader takes although Write
// would not send it. A close's code is big-endian, so 03e8 is 1000.
INSTANTIATE_TEST_SUITE_P(
    Frames, Streams,
    ::testing::Values(
        // RFC 6455 §5.7, masked where the example is not.
        StreamCase{{"MaskedText"}, Hex("818537fa213d7f9f4d5158"), {Text(Hello)}},
        StreamCase{
            {"FragmentedText"}, Masked(Hex("010348656c")) + Masked(Hex("80026c6f")), {Text(Hello)}},
        StreamCase{{"Ping"}, Masked(Hex("890548656c6c6f")), {Control(Opcode::Ping, Hello)}},
        StreamCase{{"MaskedPong"}, Hex("8a8537fa213d7f9f4d5158"), {Control(Opcode::Pong, Hello)}},
        StreamCase{{"Binary256"}, Masked(Hex("827e0100") + Bytes(256)), {Binary(Bytes(256))}},
        StreamCase{{"Binary64KiB"},
                   Masked(Hex("827f0000000000010000") + Bytes(65536)),
                   {Binary(Bytes(65536))}},
        StreamCase{{"LengthNotInItsShortestForm"},
                   Masked(Hex("81 7f 0000000000000005 48656c6c6f")),
                   {Text(Hello)}},
        StreamCase{{"Empty"}, Client(0x81, {}), {Text({})}},
        StreamCase{{"EmptyFragments"},
                   Client(0x02, {}) + Client(0x00, {}) + Client(0x80, {}),
                   {Binary({})}},
        StreamCase{{"ControlsBetweenFragments"},
                   Client(0x01, "Hel") + Client(0x89, "x") + Client(0x00, "l") +
                       Client(0x88, ClosePayload(CloseCode::Normal, {})) + Client(0x80, "o"),
                   {Control(Opcode::Ping, "x"), Control(Opcode::Close, Hex("03e8")), Text(Hello)}},
        StreamCase{{"LongestControls"},
                   Client(0x89, Bytes(125)) +
                       Client(0x88, ClosePayload(CloseCode::Normal, Letters(123))),
                   {Control(Opcode::Ping, Bytes(125)),
                    Control(Opcode::Close, ClosePayload(CloseCode::Normal, Letters(123)))}},
        StreamCase{{"MessageOfTheBound"}, Client(0x82, Bytes(Bound)), {Binary(Bytes(Bound))}},
        // The most a reader holds: the bound in fragments, and a ping between them.
        StreamCase{{"FragmentsFillingTheBoundAndAPing"},
                   Client(0x01, Letters(Bound).first(Bound - 10)) +
                       Client(0x00, Letters(Bound).sliced(Bound - 10)) + Client(0x89, Bytes(125)) +
                       Client(0x80, {}),
                   {Control(Opcode::Ping, Bytes(125)), Text(Letters(Bound))}},
        StreamCase{{"FramesAfterAViolation"},
                   Client(0x81, Hello) + Client(0x83, {}) + Client(0x81, Hello),
                   {Text(Hello), Failed(Status::Violation)}},
        MixedCase()),
    Cases::ByName);

// A stream that must give one failure and nothing before it; the status says which kind.
struct BadCase : Cases::Named
{
    QByteArray stream;
    Status status;
};

class BadFrames : public ::testing::TestWithParam<BadCase>
{};

// Decided on as few bytes as show it, and for ever after, holding nothing.
TEST_P(BadFrames, FailTheConnectionForEver)
{
    // Byte by byte, the failure must come from a frame that is still incomplete or just complete;
    // in one piece, the reader has the whole stream before it is first asked. Both must give the
    // same single event.
    for (const auto& split : {std::vector<qsizetype>{1}, {GetParam().stream.size()}}) {
        const std::vector<Event> events = Read(GetParam().stream, split, 1000);
        EXPECT_EQ(events, std::vector<Event>{Failed(GetParam().status)}) << Described(split);
    }
    // Read stops at the first failure, so what follows one is tried here on a reader of its own.
    Reader reader(1000);
    reader.append(GetParam().stream);
    Opcode opcode;
    QByteArrayView payload;
    EXPECT_EQ(reader.next(opcode, payload), GetParam().status);
    // A good frame given after the failure must not bring the reader back. Both ways in are tried,
    // append() and the pair of space() and commit(): space() must still give room that can be
    // written to, and the bytes must be dropped.
    reader.append(Client(0x81, Hello));
    std::memcpy(reader.space(5), "Hello", 5);
    reader.commit(5);
    EXPECT_EQ(reader.buffered(), 0);
    EXPECT_EQ(reader.next(opcode, payload), GetParam().status);
}

// Expected with the bound of 1000 that the test above gives its readers: a new case over or under
// the limit has to be reckoned from that, not from Bound.
std::vector<BadCase> BadCases()
{
    // The heads near the bound, worked out: fe is the mask bit with 126, so 03e9 is a length of
    // 1001; after a fragment of 999 bytes, 82 announces 2 more, again 1001. A length with its top
    // bit set is a violation, while the largest without it is merely too big.
    std::vector<BadCase> cases{
        {{"Unmasked"}, Written(Opcode::Text, Hello), Status::Violation},
        {{"Reserved1"}, Client(0xC1, Hello), Status::Violation},
        {{"Reserved2"}, Client(0xA1, Hello), Status::Violation},
        {{"Reserved3"}, Client(0x91, Hello), Status::Violation},
        {{"PingNotFinal"}, Client(0x09, {}), Status::Violation},
        {{"CloseNotFinal"}, Client(0x08, Hex("03e8")), Status::Violation},
        {{"PingOf126Bytes"}, Client(0x89, Bytes(126)), Status::Violation},
        {{"PongOf64BitLength"}, Masked(Hex("8a7f0000000000000001") + "x"), Status::Violation},
        {{"CloseOfOneByte"}, Client(0x88, "\x03"), Status::Violation},
        {{"ContinuationFirst"}, Client(0x80, "lo"), Status::Violation},
        {{"TextWhileAMessageIsUnfinished"},
         Client(0x01, "Hel") + Client(0x81, "lo"),
         Status::Violation},
        {{"BinaryWhileAMessageIsUnfinished"},
         Client(0x02, "Hel") + Client(0x02, "lo"),
         Status::Violation},
        {{"LengthsTopBit"}, Hex("82ff8000000000000000"), Status::Violation},
        // Only the heads of these, so that the bound is seen to be kept before the rest comes.
        {{"LongestLength"}, Hex("82ff7fffffffffffffff"), Status::TooBig},
        {{"OneOverTheBound"}, Hex("81fe03e9"), Status::TooBig},
        {{"FragmentsOneOverTheBound"}, Client(0x01, Letters(999)) + Hex("8082"), Status::TooBig},
    };
    // The values a frame's four opcode bits can take beyond the six in use: 3 to 7 among the data
    // frames and B to F among the controls.
    constexpr std::pair<const char*, quint8> Unknown[] = {
        {"Opcode3", 0x3}, {"Opcode4", 0x4}, {"Opcode5", 0x5}, {"Opcode6", 0x6}, {"Opcode7", 0x7},
        {"OpcodeB", 0xB}, {"OpcodeC", 0xC}, {"OpcodeD", 0xD}, {"OpcodeE", 0xE}, {"OpcodeF", 0xF}};
    for (const auto& [name, opcode] : Unknown)
        cases.push_back({{name}, Client(0x80 | opcode, {}), Status::Violation});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, BadFrames, ::testing::ValuesIn(BadCases()), Cases::ByName);

// The sections of the Autobahn TestSuite, case by case where this reader has something to say of
// them: what a strict peer sends, and what the reader must make of it in every split. The cases
// above are not repeated here.

QByteArray CloseOf(quint16 code, QByteArrayView reason = {})
{
    // Unlike ClosePayload, this takes any number as the code and does not cut the reason, so that
    // cases can hold codes no peer may send and a payload of 2 + 124 = 126 bytes.
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian(code, payload.data());
    return payload + reason.toByteArray();
}

// Eleven bytes in five characters, of 2, 3, 2, 2 and 2 bytes. The counts in the cases below rest
// on that: a surrogate put after it is shown by its second byte, the 13th of the text.
const QByteArray Kosme = "\xce\xba\xe1\xbd\xb9\xcf\x83\xce\xbc\xce\xb5"; // κόσμε

// 1: text and binary messages of each length form at its edges.
std::vector<StreamCase> FramingCases()
{
    // The length form changes between 125 and 126 and between 65535 and 65536. 127 is tried as
    // well because the number that marks the eight-byte form is here an ordinary length, to be
    // written in two bytes.
    constexpr struct
    {
        const char* text;
        const char* binary;
        qsizetype length;
    } Lengths[] = {{"Text0", "Binary0", 0},
                   {"Text125", "Binary125", 125},
                   {"Text126", "Binary126", 126},
                   {"Text127", "Binary127", 127},
                   {"Text128", "Binary128", 128},
                   {"Text65535", "Binary65535", 65535},
                   {"Text65536", "Binary65536", 65536}};
    std::vector<StreamCase> cases;
    for (const auto& [text, binary, length] : Lengths) {
        cases.push_back({{text}, Client(0x81, Letters(length)), {Text(Letters(length))}});
        cases.push_back({{binary}, Client(0x82, Bytes(length)), {Binary(Bytes(length))}});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Autobahn1Framing, Streams, ::testing::ValuesIn(FramingCases()),
                         Cases::ByName);

// 2: pings, and pongs that answer none; a ping over 125 bytes is above.
std::vector<StreamCase> PingCases()
{
    // Ten different payloads, so that a ping lost, doubled or out of order changes the list of
    // events.
    QByteArray tenPings;
    std::vector<Event> tenRead;
    for (int i = 0; i < 10; ++i) {
        tenPings += Client(0x89, "payload-" + QByteArray::number(i));
        tenRead.push_back(Control(Opcode::Ping, "payload-" + QByteArray::number(i)));
    }
    // A ping's payload is opaque: the binary one holds ff, which a text could not, and must come
    // back unchanged.
    return {
        {{"PingEmpty"}, Client(0x89, {}), {Control(Opcode::Ping, {})}},
        {{"PingOfText"}, Client(0x89, "Hello, world!"), {Control(Opcode::Ping, "Hello, world!")}},
        {{"PingOfBinary"},
         Client(0x89, Hex("00fffefdfcfb00ff")),
         {Control(Opcode::Ping, Hex("00fffefdfcfb00ff"))}},
        {{"PongUnasked"}, Client(0x8A, "unsolicited"), {Control(Opcode::Pong, "unsolicited")}},
        {{"PongUnaskedThenPing"},
         Client(0x8A, "pong") + Client(0x89, "ping"),
         {Control(Opcode::Pong, "pong"), Control(Opcode::Ping, "ping")}},
        {{"TenPings"}, tenPings, tenRead},
    };
}

INSTANTIATE_TEST_SUITE_P(Autobahn2Pings, Streams, ::testing::ValuesIn(PingCases()), Cases::ByName);

// A frame that fails the connection after a message read whole; the ping behind it is never read.
StreamCase FailsAfterText(const char* name, const QByteArray& frame)
{
    // The text must be handed out even where the bad frame came in the same piece: a failure does
    // not take back what was whole before it.
    return {{name},
            Client(0x81, Hello) + frame + Client(0x89, {}),
            {Text(Hello), Failed(Status::Violation)}};
}

// 3: RSV 1 to 7 set.
std::vector<StreamCase> ReservedBitCases()
{
    // The three reserved bits lie between the final bit and the opcode, so the number in a case's
    // name is shifted by four: RSV 5 on a final binary frame is 80 + 50 + 2 = D2. No extension is
    // agreed on, so any of them set is a violation, on data and controls alike.
    return {
        {{"Rsv1OnText"}, Client(0x91, Hello), {Failed(Status::Violation)}},
        FailsAfterText("Rsv2AfterText", Client(0xA1, Hello)),
        FailsAfterText("Rsv3AfterText", Client(0xB1, Hello)),
        FailsAfterText("Rsv4AfterText", Client(0xC1, Hello)),
        {{"Rsv5OnBinary"}, Client(0xD2, Bytes(8)), {Failed(Status::Violation)}},
        {{"Rsv6OnPing"}, Client(0xE9, Hello), {Failed(Status::Violation)}},
        {{"Rsv7OnClose"}, Client(0xF8, CloseOf(1000)), {Failed(Status::Violation)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Autobahn3ReservedBits, Streams, ::testing::ValuesIn(ReservedBitCases()),
                         Cases::ByName);

// 4: an opcode of no frame after a message; each opcode alone is above.
std::vector<StreamCase> OpcodeCases()
{
    // With and without a payload, since the opcode alone must decide.
    return {
        FailsAfterText("Opcode5AfterText", Client(0x85, {})),
        FailsAfterText("Opcode6WithAPayloadAfterText", Client(0x86, Hello)),
        FailsAfterText("OpcodeBAfterText", Client(0x8B, {})),
        FailsAfterText("OpcodeFWithAPayloadAfterText", Client(0x8F, Hello)),
    };
}

INSTANTIATE_TEST_SUITE_P(Autobahn4Opcodes, Streams, ::testing::ValuesIn(OpcodeCases()),
                         Cases::ByName);

// 5: fragments of controls, pings between a text's fragments, continuations out of place.
std::vector<StreamCase> FragmentCases()
{
    QByteArray withPings;
    std::vector<Event> read;
    for (int i = 1; i <= 5; ++i) {
        // The first fragment bears the opcode of a text, the later ones that of a continuation,
        // and the last the final bit: 01, 00, 00, 00, 80.
        withPings += Client(quint8((i == 1 ? 0x01 : 0x00) | (i == 5 ? 0x80 : 0)),
                            "fragment" + QByteArray::number(i));
        if (i < 5) {
            withPings += Client(0x89, "pongme " + QByteArray::number(i));
            read.push_back(Control(Opcode::Ping, "pongme " + QByteArray::number(i)));
        }
    }
    // Added after the loop because the text is whole only with the fifth fragment, when the four
    // pings have been handed out already.
    read.push_back(Text("fragment1fragment2fragment3fragment4fragment5"));
    // A control may not be fragmented, so the first frame of such a pair fails and its
    // continuation is never reached. A continuation needs an unfinished message, which neither a
    // fresh reader nor one that has just ended a message has.
    return {
        {{"PingInFragments"},
         Client(0x09, "frag1") + Client(0x80, "frag2"),
         {Failed(Status::Violation)}},
        {{"PongInFragments"},
         Client(0x0A, "frag1") + Client(0x80, "frag2"),
         {Failed(Status::Violation)}},
        {{"TextInFragmentsWithPingsBetween"}, withPings, read},
        {{"ContinuationNotFinalFirst"},
         Client(0x00, "fragment1") + Client(0x81, Hello),
         {Failed(Status::Violation)}},
        {{"ContinuationAfterAMessageEnded"},
         Client(0x01, "frag1") + Client(0x80, "frag2") + Client(0x00, "frag3") +
             Client(0x80, "frag4"),
         {Text("frag1frag2"), Failed(Status::Violation)}},
        {{"BinaryInsideText"},
         Client(0x01, "frag1") + Client(0x82, "frag2"),
         {Failed(Status::Violation)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Autobahn5Fragments, Streams, ::testing::ValuesIn(FragmentCases()),
                         Cases::ByName);

struct Utf8Case : Cases::Named
{
    QByteArray text;
    qsizetype shownBy; // how many of its bytes show that it is not UTF-8; 0 where it is
};

class Utf8Texts : public ::testing::TestWithParam<Utf8Case>
{};

// A text whole and in fragments of each size, over every split: UTF-8 is read as it came, and
// what is not is refused once the byte that shows it has come, before the rest of its frame.
TEST_P(Utf8Texts, AreReadOrRefusedAtTheByteThatShowsThem)
{
    const QByteArray& text = GetParam().text;
    const qsizetype shownBy = GetParam().shownBy;
    // No text is handed out ahead of a failure, not even the fragments that were valid: a message
    // is given whole or not at all.
    const std::vector<Event> read{shownBy == 0 ? Text(text) : Failed(Status::NotUtf8)};
    // The first size sends the text in one frame. It is at least 1, since a size of 0 for the
    // empty text would be no fragment size at all; fragments of 1 to 3 bytes cut characters in
    // two, which is allowed between frames.
    for (const qsizetype fragment :
         std::initializer_list<qsizetype>{std::max<qsizetype>(text.size(), 1), 1, 2, 3, 5, 300}) {
        QByteArray stream;
        std::vector<qsizetype> through; // for each byte of the text, the stream up to it
        qsizetype at = 0;
        // The body runs once even for an empty text, which still needs its one frame, final and
        // without payload.
        do {
            const QByteArray piece = text.mid(at, fragment);
            const bool last = at + fragment >= text.size();
            const QByteArray frame = Client(quint8((last ? 0x80 : 0) | (at == 0 ? 0x1 : 0)), piece);
            // The payload ends the frame, so its byte i lies at the frame's end less what follows
            // it. For c2 20 in one frame of 2 + 4 + 2 = 8 bytes, the two text bytes are reached
            // after 7 and 8 bytes of stream.
            for (qsizetype i = 1; i <= piece.size(); ++i)
                through.push_back(stream.size() + frame.size() - piece.size() + i);
            stream += frame;
            at += fragment;
        } while (at < text.size());
        const std::string how = "fragments of " + std::to_string(fragment);
        for (const auto& split : Splits(stream.size()))
            EXPECT_EQ(Read(stream, split), read) << how << ", " << Described(split);
        if (shownBy == 0)
            continue;
        // shownBy counts from 1 and the list from 0. A text that merely lacks its end is shown by
        // its last byte, since that byte lies in a frame marked final.
        const qsizetype shown = through[size_t(shownBy - 1)];
        // One byte short of the proof the reader must stay silent: refusing here would turn away a
        // text that could still go on as valid UTF-8.
        EXPECT_EQ(Read(stream.first(shown - 1), {1}), std::vector<Event>{}) << how;
        EXPECT_EQ(Read(stream.first(shown), {1}), read) << how;
        EXPECT_EQ(Read(stream.first(shown), {shown}), read) << how;
    }
}

// 6: the cases of Markus Kuhn's UTF-8 decoder test that the suite sends, and a text long enough
// that its frame is judged in pieces before it is whole.
INSTANTIATE_TEST_SUITE_P(
    Autobahn6Utf8, Utf8Texts,
    ::testing::Values(
        Utf8Case{{"Empty"}, {}, 0},
        Utf8Case{{"Latin"},
                 "Hello-\xc2\xb5@\xc3\x9f\xc3\xb6\xc3\xa4\xc3\xbc\xc3\xa0\xc3\xa1-UTF-8!!",
                 0},
        Utf8Case{{"Greek"}, Kosme, 0},
        Utf8Case{{"GreekThenASurrogate"}, Kosme + Hex("eda080") + "edited", 13},
        Utf8Case{{"GreekThenPastTheLast"}, Kosme + Hex("f4908080") + "edited", 13},
        Utf8Case{{"FirstOfEachLength"}, Hex("00c280e0a080f0908080"), 0},
        Utf8Case{{"LastOfEachLength"}, Hex("7fdfbfefbfbff48fbfbf"), 0},
        Utf8Case{{"FiveBytes"}, Hex("f888808080"), 1},
        Utf8Case{{"SixBytes"}, Hex("fc8480808080"), 1},
        Utf8Case{{"PastTheLastInFourBytes"}, Hex("f7bfbfbf"), 1},
        Utf8Case{{"LastBeforeTheSurrogates"}, Hex("ed9fbf"), 0},
        Utf8Case{{"FirstAfterTheSurrogates"}, Hex("ee8080"), 0},
        Utf8Case{{"ReplacementCharacter"}, Hex("efbfbd"), 0},
        Utf8Case{{"FirstPastTheLast"}, Hex("f4908080"), 2},
        Utf8Case{{"LoneContinuation"}, Hex("80"), 1},
        Utf8Case{{"LastContinuationAlone"}, Hex("bf"), 1},
        Utf8Case{{"ContinuationsAfterAscii"}, "a" + Hex("80bf"), 2},
        Utf8Case{{"StartOfTwoThenASpace"}, Hex("c220"), 2},
        Utf8Case{{"StartOfThreeThenASpace"}, Hex("e020"), 2},
        Utf8Case{{"StartOfFourThenASpace"}, Hex("f020"), 2},
        Utf8Case{{"TwoLackingTheLast"}, Hex("df"), 1},
        Utf8Case{{"ThreeLackingTheLast"}, Hex("efbf"), 2},
        Utf8Case{{"FourLackingTheLast"}, Hex("f48fbf"), 3},
        Utf8Case{{"GreekLackingItsLastByte"}, Kosme.chopped(1), 10},
        Utf8Case{{"TwoLackingTheLastThenThree"}, Hex("dfefbfbd"), 2},
        Utf8Case{{"ByteFE"}, Hex("fe"), 1}, Utf8Case{{"ByteFF"}, Hex("ff"), 1},
        Utf8Case{{"OverlongSlashInTwo"}, Hex("c0af"), 1},
        Utf8Case{{"OverlongSlashInThree"}, Hex("e080af"), 2},
        Utf8Case{{"OverlongSlashInFour"}, Hex("f08080af"), 2},
        Utf8Case{{"LongestOverlongInTwo"}, Hex("c1bf"), 1},
        Utf8Case{{"LongestOverlongInThree"}, Hex("e09fbf"), 2},
        Utf8Case{{"LongestOverlongInFour"}, Hex("f08fbfbf"), 2},
        Utf8Case{{"OverlongNulInThree"}, Hex("e08080"), 2},
        Utf8Case{{"FirstHighSurrogate"}, Hex("eda080"), 2},
        Utf8Case{{"LastHighSurrogate"}, Hex("edafbf"), 2},
        Utf8Case{{"FirstLowSurrogate"}, Hex("edb080"), 2},
        Utf8Case{{"LastLowSurrogate"}, Hex("edbfbf"), 2},
        Utf8Case{{"SurrogatePair"}, Hex("eda080edb080"), 2},
        Utf8Case{{"NoncharacterFFFE"}, Hex("efbfbe"), 0},
        Utf8Case{{"Noncharacter10FFFF"}, Hex("f48fbfbf"), 0},
        Utf8Case{{"NoncharacterFDD0"}, Hex("efb790"), 0},
        Utf8Case{{"LongTextThenASurrogate"}, Letters(700) + Hex("eda080") + Letters(700), 702},
        Utf8Case{
            {"LongTextOfFourByteCharacters"}, QByteArray("\xf0\x9f\x98\x80").repeated(300), 0}),
    Cases::ByName);

// 7: a close's payload is a code a peer sends and a reason in UTF-8, or nothing; what comes after
// a close is the gateway's to leave unread.
std::vector<StreamCase> CloseCases()
{
    // The code is judged before the reason: 1005 with a reason that is not UTF-8 is a violation,
    // not NotUtf8. A close does not stop the reader either; a ping behind it is still handed out.
    std::vector<StreamCase> cases{
        {{"TextThenClose"},
         Client(0x81, Hello) + Client(0x88, {}),
         {Text(Hello), Control(Opcode::Close, {})}},
        {{"CloseThenPing"},
         Client(0x88, {}) + Client(0x89, {}),
         {Control(Opcode::Close, {}), Control(Opcode::Ping, {})}},
        {{"CloseOfACode"}, Client(0x88, CloseOf(1000)), {Control(Opcode::Close, CloseOf(1000))}},
        {{"CloseOfACodeAndAReason"},
         Client(0x88, CloseOf(1000, "Hello World!")),
         {Control(Opcode::Close, CloseOf(1000, "Hello World!"))}},
        {{"CloseOf126Bytes"},
         Client(0x88, CloseOf(1000, Letters(124))),
         {Failed(Status::Violation)}},
        {{"CloseOfAReasonNotUtf8"},
         Client(0x88, CloseOf(1000, Kosme + Hex("eda080") + "edited")),
         {Failed(Status::NotUtf8)}},
        {{"CloseOfAReasonCutInsideACharacter"},
         Client(0x88, CloseOf(1000, Kosme.chopped(1))),
         {Failed(Status::NotUtf8)}},
        {{"CloseOfAnInvalidCodeAndAReasonNotUtf8"},
         Client(0x88, CloseOf(1005, "\xff")),
         {Failed(Status::Violation)}},
    };
    // Each code goes with a reason and must come back byte for byte, up to the edges of the ranges
    // from 3000 to 3999 and from 4000 to 4999.
    constexpr std::pair<const char*, quint16> Sent[] = {
        {"Code1000", 1000}, {"Code1001", 1001}, {"Code1002", 1002}, {"Code1003", 1003},
        {"Code1007", 1007}, {"Code1008", 1008}, {"Code1009", 1009}, {"Code1010", 1010},
        {"Code1011", 1011}, {"Code1012", 1012}, {"Code1013", 1013}, {"Code1014", 1014},
        {"Code3000", 3000}, {"Code3999", 3999}, {"Code4000", 4000}, {"Code4999", 4999}};
    for (const auto& [name, code] : Sent)
        cases.push_back({{name},
                         Client(0x88, CloseOf(code, "bye")),
                         {Control(Opcode::Close, CloseOf(code, "bye"))}});
    // 1005, 1006 and 1015 stand for closes that were never sent as frames, so a peer may not put
    // them in one. The others lie outside the ranges accepted or are not assigned; 2999 and 5000
    // are the neighbours of codes that pass.
    constexpr std::pair<const char*, quint16> NeverSent[] = {
        {"Code0", 0},       {"Code999", 999},   {"Code1004", 1004}, {"Code1005", 1005},
        {"Code1006", 1006}, {"Code1015", 1015}, {"Code1016", 1016}, {"Code1100", 1100},
        {"Code2000", 2000}, {"Code2999", 2999}, {"Code5000", 5000}, {"Code65535", 65535}};
    for (const auto& [name, code] : NeverSent)
        cases.push_back({{name}, Client(0x88, CloseOf(code)), {Failed(Status::Violation)}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Autobahn7Closes, Streams, ::testing::ValuesIn(CloseCases()),
                         Cases::ByName);

// 9: the suite's messages of up to 16 MiB are over this bound, which is kept as the gateway's:
// the longest message in fragments of each size, and one more byte refused.
std::vector<StreamCase> LimitCases()
{
    std::vector<StreamCase> cases;
    // For 70000 bytes these make 1094, 18 and 2 frames, the last ones shorter: 48, 368 and 4464
    // bytes.
    constexpr std::pair<const char*, qsizetype> Sizes[] = {{"BoundInFragmentsOf64", 64},
                                                           {"BoundInFragmentsOf4096", 4096},
                                                           {"BoundInFragmentsOf65536", 65536}};
    const QByteArray text = Letters(Bound);
    for (const auto& [name, size] : Sizes) {
        QByteArray stream;
        for (qsizetype at = 0; at < Bound; at += size)
            stream += Client(quint8((at == 0 ? 0x01 : 0) | (at + size >= Bound ? 0x80 : 0)),
                             text.mid(at, size));
        cases.push_back({{name}, stream, {Text(text)}});
    }
    // 69936 + 65 = 70001 bytes. Either fragment would fit alone, so the bound has to be kept on
    // their sum.
    cases.push_back({{"OneOverTheBoundInFragments"},
                     Client(0x01, text.first(Bound - 64)) + Client(0x80, Letters(65)),
                     {Failed(Status::TooBig)}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Autobahn9Limits, Streams, ::testing::ValuesIn(LimitCases()),
                         Cases::ByName);

TEST(WebSocketReader, HandsOutFramesWhereTheyCame)
{
    QByteArray stream;
    for (int i = 0; i < 1000; ++i)
        stream += Client(0x81, "line " + QByteArray::number(i) + " of a burst of chat");
    Reader reader(Bound);
    // The reader lends its own buffer, the bytes are written there, and commit() says how many
    // came. The address is kept to see later where the payloads lie.
    char* read = reader.space(stream.size());
    std::memcpy(read, stream.constData(), size_t(stream.size()));
    reader.commit(stream.size());
    Opcode opcode;
    QByteArrayView payload;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(reader.next(opcode, payload), Status::Message) << i;
        EXPECT_EQ(payload, "line " + QByteArray::number(i) + " of a burst of chat");
        // The payload has its plain bytes and yet lies within what was written, so it was unmasked
        // in place and not copied out. It starts beyond the first byte because a head and a key
        // come before it. This holds for all 1000 frames only if the buffer stays put between
        // calls.
        EXPECT_TRUE(payload.data() > read &&
                    payload.data() + payload.size() <= read + stream.size());
    }
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 0);
}

TEST(WebSocketReader, HoldsTheFragmentsAndWhatCameOfTheFrameBeingRead)
{
    Reader reader(Bound);
    Opcode opcode;
    QByteArrayView payload;
    // The frame is nine bytes long, but its head and key are of no more use once it is read: three
    // bytes of text remain.
    reader.append(Client(0x01, "Hel"));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 3);
    const QByteArray ping = Client(0x89, Hello);
    // Four bytes end in the middle of the ping's key. They count in full, on top of the fragment,
    // until the frame is whole.
    reader.append(ping.first(4));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 3 + 4);
    reader.append(ping.sliced(4));
    EXPECT_EQ(reader.next(opcode, payload), Status::Control);
    // Handing out the ping lets go of its frame and leaves the unfinished text as it was.
    EXPECT_EQ(reader.buffered(), 3);
    // A long frame keeps only what came of it.
    const QByteArray last = Client(0x80, Letters(Bound - 3));
    // The frame announces 69997 bytes, and the 100 that came include its head of 14. What is held
    // grows with what arrives, not with what a head claims, so a peer cannot have 70000 bytes
    // counted for the price of a few.
    reader.append(last.first(100));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 3 + 100);
    reader.append(last.sliced(100));
    EXPECT_EQ(reader.next(opcode, payload), Status::Message);
    EXPECT_EQ(payload, "Hel" + Letters(Bound - 3));
    EXPECT_EQ(reader.buffered(), 0);
}

struct WrittenCase : Cases::Named
{
    Opcode opcode;
    QByteArray payload;
    // All that stands before the payload, in the form expected, so its size also says where the
    // payload begins.
    QByteArray head;
};

class WrittenFrames : public ::testing::TestWithParam<WrittenCase>
{};

// RFC 6455 §5.7's unmasked frames, and every length form at its edges; each, masked, reads back.
TEST_P(WrittenFrames, AreFinalUnmaskedAndInTheShortestForm)
{
    const QByteArray frame = Written(GetParam().opcode, GetParam().payload);
    // Compared in hexadecimal so that a difference can be read. The second byte settles the mask
    // as well: a server's frame must not have the top bit set.
    EXPECT_EQ(frame.first(GetParam().head.size()).toHex(), GetParam().head.toHex());
    EXPECT_EQ(frame.sliced(GetParam().head.size()), GetParam().payload);
    // The bound is the longest payload among the cases, 65536, so that one is also read right at
    // the limit.
    const std::vector<Event> read = Read(Masked(frame), {frame.size()}, 65536);
    // Control opcodes start at Close, the lowest of them, and the data opcodes lie below it; the
    // comparison rests on that order of the enumerators.
    const Status status = GetParam().opcode >= Opcode::Close ? Status::Control : Status::Message;
    const Event written{status, GetParam().opcode, GetParam().payload};
    EXPECT_EQ(read, std::vector<Event>{written});
}

// Pairs on both sides of each change of form: 125 is 7d, while 126 needs 7e and 007e; 65535 is
// ffff, while 65536 takes the eight-byte form. The close's 0a is its two bytes of code and the
// eight of "too long".
INSTANTIATE_TEST_SUITE_P(
    Frames, WrittenFrames,
    ::testing::Values(
        WrittenCase{{"Text"}, Opcode::Text, Hello, Hex("8105")},
        WrittenCase{{"Ping"}, Opcode::Ping, Hello, Hex("8905")},
        WrittenCase{{"Empty"}, Opcode::Binary, {}, Hex("8200")},
        WrittenCase{{"Longest7Bit"}, Opcode::Binary, Bytes(125), Hex("827d")},
        WrittenCase{{"Shortest16Bit"}, Opcode::Binary, Bytes(126), Hex("827e007e")},
        WrittenCase{{"Binary256"}, Opcode::Binary, Bytes(256), Hex("827e0100")},
        WrittenCase{{"Longest16Bit"}, Opcode::Text, Letters(65535), Hex("817effff")},
        WrittenCase{{"Shortest64Bit"}, Opcode::Binary, Bytes(65536), Hex("827f0000000000010000")},
        WrittenCase{
            {"Close"}, Opcode::Close, ClosePayload(CloseCode::TooBig, "too long"), Hex("880a")}),
    Cases::ByName);

struct CloseCase : Cases::Named
{
    QString reason;
    qsizetype kept; // bytes of the reason in UTF-8
};

class ClosePayloads : public ::testing::TestWithParam<CloseCase>
{};

// A control's payload ends at 125 bytes and the code takes two, so 123 are left for the reason. A
// peer refuses a reason cut inside a character, so the cut moves back to where the last whole one
// ends.
TEST_P(ClosePayloads, FitAControlFrameCutAtACharacter)
{
    const QByteArray reason = GetParam().reason.toUtf8();
    const QByteArray payload = ClosePayload(CloseCode::ProtocolError, reason);
    // 03ea is 1002, the code of a protocol error, with its high byte first.
    EXPECT_EQ(payload.first(2), Hex("03ea"));
    EXPECT_EQ(payload.sliced(2), reason.first(GetParam().kept));
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(payload.sliced(2)));
    EXPECT_FALSE(utf8.hasError());
}

// In the three cases cut inside a character, the text before it and the character make 124 bytes,
// one too many, so the whole character goes and 122, 121 or 120 remain. In the last case 119 + 4
// is exactly 123: the first character stays and the second is dropped.
INSTANTIATE_TEST_SUITE_P(
    Frames, ClosePayloads,
    ::testing::Values(CloseCase{{"NoReason"}, {}, 0}, CloseCase{{"Short"}, u"bye"_qs, 3},
                      CloseCase{{"Longest"}, QString(123, u'a'), 123},
                      CloseCase{{"TooLong"}, QString(200, u'a'), 123},
                      CloseCase{{"CutInsideTwoBytes"}, QString(122, u'a') + u"é"_qs, 122},
                      CloseCase{{"CutInsideThreeBytes"}, QString(121, u'a') + u"€€"_qs, 121},
                      CloseCase{{"CutInsideFourBytes"}, QString(120, u'a') + u"😀"_qs, 120},
                      CloseCase{{"FourBytesEndingAtTheEdge"}, QString(119, u'a') + u"😀😀"_qs, 123}),
    Cases::ByName);

} // namespace
