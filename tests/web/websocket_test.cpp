// SPDX-License-Identifier: GPL-3.0-or-later
#include "named_case.h"
#include "websocket.h"

#include <QStringDecoder>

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

// QByteArray::fromHex skips characters that are not hex digits, so a case may put spaces between
// the parts of a frame.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Empties the queue as a socket writer would, gathering up to eight pieces at a time until nothing
// is left.
QByteArray Drained(Session::Wire::FrameQueue& queue)
{
    QByteArray bytes;
    while (!queue.isEmpty()) {
        iovec pieces[8];
        const int count = queue.pieces(pieces, int(std::size(pieces)));
        // Each piece is copied before it is popped, by its own length. The later pieces of the
        // same batch are read after the earlier ones are popped, so pop must leave their bytes in
        // place.
        for (int i = 0; i < count; ++i) {
            bytes.append(static_cast<const char*>(pieces[i].iov_base),
                         qsizetype(pieces[i].iov_len));
            queue.pop(qsizetype(pieces[i].iov_len));
        }
    }
    return bytes;
}

// The server's own form of a frame, unmasked, as one run of bytes. Client and Masked build on it,
// so most streams here take their length form from Write.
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
    // The low seven bits are the length itself up to 125; 126 announces two more bytes of length
    // and 127 eight. The head of 827e0100 is therefore 2 + 2 = 4 bytes, and the key goes right
    // after it. The frame given must hold at least its whole head.
    const quint8 length = quint8(plain[1]) & 0x7F;
    const qsizetype head = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0);
    QByteArray frame = plain.first(head).toByteArray() + key.toByteArray();
    frame[1] = char(frame[1] | 0x80);
    // The key is counted from the first byte of the payload, not of the frame. With the default
    // key, the H of Hello, 0x48, becomes 0x48 ^ 0x37 = 0x7f, as in the RFC's masked example.
    for (qsizetype i = head; i < plain.size(); ++i)
        frame += char(plain[i] ^ key[(i - head) % 4]);
    return frame;
}

// Written picks the length form for the payload, and then its first byte is replaced. That is how
// a test gets fragments, reserved bits and unknown opcodes, such as 0x01 for a text frame that is
// not final.
QByteArray Client(quint8 first, QByteArrayView payload)
{
    QByteArray plain = Written(Opcode::Text, payload);
    plain[0] = char(first);
    return Masked(plain);
}

// What one call of Reader::next came to. The payload is a copy, as the view that the reader hands
// out can point into its own buffer.
struct Event
{
    Status status;
    Opcode opcode = Opcode::Continuation;
    QByteArray payload;

    // Lets whole vectors of events be compared, so that a missing, extra or misplaced event fails
    // a test as a wrong payload does.
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. Only the first 16
// bytes are shown, since payloads here run to 70000.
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

// A failure is compared by its status alone: the opcode and payload are fixed here, and Read puts
// in this same event whatever next left in its own arguments.
Event Failed(Status status)
{
    return {status, Opcode::Continuation, {}};
}

// Feeds the stream in pieces of the sizes given, over and over, and collects what the reader
// hands out, up to a failure; checks what it holds after every piece.
std::vector<Event> Read(QByteArrayView stream, const std::vector<qsizetype>& pieces,
                        qsizetype bound = Bound)
{
    // The sizes must not be empty, and must be positive, or the loop below would not move on. An
    // empty stream gives no events.
    Reader reader(bound);
    std::vector<Event> events;
    for (qsizetype at = 0, i = 0; at < stream.size(); ++i) {
        // The sizes are taken in turn and start again at the end of the list; the last piece is
        // cut to what is left of the stream.
        const qsizetype piece = std::min(pieces[size_t(i) % pieces.size()], stream.size() - at);
        reader.append(stream.sliced(at, piece));
        at += piece;
        // Checked before next is called, when the new piece may still lie unread on top of all
        // that the reader may hold.
        EXPECT_LE(reader.buffered(), bound + Reader::MaxHeldBeyondMessage + piece);
        Opcode opcode;
        QByteArrayView payload;
        // One piece may complete several frames, so next is called until it asks for more.
        // Stopping after one event would leave frames behind and break the tighter check below.
        for (Status status; (status = reader.next(opcode, payload)) != Status::NeedMore;) {
            // The rest of the stream is not fed after a failure, so the failure is the last event,
            // and the reader must have let go of its bytes by then.
            if (status == Status::Violation || status == Status::TooBig) {
                events.push_back(Failed(status));
                EXPECT_EQ(reader.buffered(), 0);
                return events;
            }
            EXPECT_LE(payload.size(), status == Status::Message ? bound : MaxControlPayload);
            events.push_back({status, opcode, payload.toByteArray()});
        }
        // With all complete frames taken out, the allowance for the piece is gone.
        EXPECT_LE(reader.buffered(), bound + Reader::MaxHeldBeyondMessage);
    }
    return events;
}

// Whole, byte by byte, in even pieces and in pieces of random sizes.
std::vector<std::vector<qsizetype>> Splits(qsizetype whole)
{
    // Pieces of one byte stop inside each head, length and key. The others end at shifting places
    // in the frames, and 4096 takes in many short frames at once.
    std::vector<std::vector<qsizetype>> splits{{whole}, {1}, {2}, {3}, {7}, {125}, {4096}};
    // The seeds are fixed, so that a failing split comes again on the next run. The largest piece
    // grows with the seed: 150, 300, 450 and 600 bytes. The smallest is 1, so each piece moves the
    // stream on.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<qsizetype> size(1, seed * 150);
        auto& split = splits.emplace_back(64);
        for (auto& piece : split)
            piece = size(random);
    }
    return splits;
}

std::string Described(const std::vector<qsizetype>& split)
{
    std::string pieces;
    for (const qsizetype piece : split)
        pieces += std::to_string(piece) + ' ';
    return "pieces " + pieces;
}

// Key and answer are the pair printed in the RFC, so AcceptFor is held to a value that does not
// come from this program.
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

TEST_P(Keys, AreSixteenBytesInBase64)
{
    EXPECT_EQ(IsKey(GetParam().key), GetParam().valid);
}

// Sixteen bytes take 22 characters of six bits, 132 bits in all, and two of padding. The last
// character thus has four bits to spare, which must be zero: Q is 16, 010000, and passes, while R
// is 17, 010001, and fails. Keys of 17 and 18 bytes also fill 24 characters, so the length of the
// text alone does not decide.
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

struct StreamCase : Cases::Named
{
    QByteArray stream;
    std::vector<Event> events;
};

class Streams : public ::testing::TestWithParam<StreamCase>
{};

// How the network cuts the stream must not show in the events. Each split gets a fresh reader, and
// Read also checks how much it holds along the way.
TEST_P(Streams, ReadTheSameInEverySplit)
{
    for (const auto& split : Splits(GetParam().stream.size()))
        EXPECT_EQ(Read(GetParam().stream, split), GetParam().events) << Described(split);
}

// Multiples of 7 alone would repeat every 256 bytes and could hide a block that was moved or lost.
// The second term shifts the pattern: byte 0 is 0, but byte 256 is 1. A shorter run is the
// beginning of a longer one.
QByteArray Bytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// Chat lines, fragmented messages with controls between their fragments, and every length form.
QByteArray Mixed(std::vector<Event>& events)
{
    QByteArray stream;
    for (int i = 0; i < 300; ++i) {
        // The padding goes from 0 to 40 bytes and round again, so frames start at ever different
        // offsets.
        const QByteArray line = "line " + QByteArray::number(i) + QByteArray(i % 41, 'x');
        stream += Client(0x81, line);
        events.push_back(Text(line));
        if (i % 50 == 7) {
            const QByteArray long1 = Bytes(126 + i), long2 = Bytes(65536 + i);
            stream += Client(0x02, long1) + Client(0x89, "ping") + Client(0x00, {}) +
                      Client(0x8A, {}) + Client(0x80, long2);
            // The ping and the pong come first, though the message began before them: a control is
            // handed out when its frame is whole, a message only with its final fragment.
            events.insert(events.end(), {Control(Opcode::Ping, "ping"), Control(Opcode::Pong, {}),
                                         Binary(long1 + long2)});
        }
    }
    stream += Client(0x88, ClosePayload(CloseCode::Normal, "bye"));
    events.push_back(Control(Opcode::Close, ClosePayload(CloseCode::Normal, "bye")));
    return stream;
}

StreamCase MixedCase()
{
    StreamCase mixed{{"ManyFramesOfEveryKind"}, {}, {}};
    mixed.stream = Mixed(mixed.events);
    return mixed;
}

const QByteArray Hello = "Hello";

// Some cases fix choices of the reader that are easy to change by accident. A length need not be
// in its shortest form. A close is handed out like any other control, and the message around it
// can still be finished. A message of exactly the bound is accepted. Frames before a violation are
// delivered, those after it are not.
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
                   Client(0x89, Bytes(125)) + Client(0x88, Bytes(125)),
                   {Control(Opcode::Ping, Bytes(125)), Control(Opcode::Close, Bytes(125))}},
        StreamCase{{"MessageOfTheBound"}, Client(0x82, Bytes(Bound)), {Binary(Bytes(Bound))}},
        // The most a reader holds: the bound in fragments, and a ping between them.
        StreamCase{{"FragmentsFillingTheBoundAndAPing"},
                   Client(0x01, Bytes(Bound).first(Bound - 10)) +
                       Client(0x00, Bytes(Bound).sliced(Bound - 10)) + Client(0x89, Bytes(125)) +
                       Client(0x80, {}),
                   {Control(Opcode::Ping, Bytes(125)), Text(Bytes(Bound))}},
        StreamCase{{"FramesAfterAViolation"},
                   Client(0x81, Hello) + Client(0x83, {}) + Client(0x81, Hello),
                   {Text(Hello), Failed(Status::Violation)}},
        MixedCase()),
    Cases::ByName);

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
    // Fed byte by byte and then whole, the stream must give the failure as its only event; a first
    // fragment that was in order, as in the unfinished messages, gives none.
    for (const auto& split : {std::vector<qsizetype>{1}, {GetParam().stream.size()}}) {
        const std::vector<Event> events = Read(GetParam().stream, split, 1000);
        EXPECT_EQ(events, std::vector<Event>{Failed(GetParam().status)}) << Described(split);
    }
    Reader reader(1000);
    reader.append(GetParam().stream);
    Opcode opcode;
    QByteArrayView payload;
    EXPECT_EQ(reader.next(opcode, payload), GetParam().status);
    // Both ways of feeding a failed reader are tried. space must still give room for five bytes
    // that can be written, but nothing is kept, and next repeats the first status.
    reader.append(Client(0x81, Hello));
    std::memcpy(reader.space(5), "Hello", 5);
    reader.commit(5);
    EXPECT_EQ(reader.buffered(), 0);
    EXPECT_EQ(reader.next(opcode, payload), GetParam().status);
}

// Each stream is meant to break one rule. The pong has a length of 1, which would be allowed, but
// spells it in the 64-bit form that controls may not use. The sizes go with the bound of 1000 that
// the test sets: 03e9 is 1001, and the fragments come to 999 + 2 = 1001. The longest length is the
// largest signed 64-bit number, so adding held bytes to it would overflow.
std::vector<BadCase> BadCases()
{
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
        {{"FragmentsOneOverTheBound"}, Client(0x01, Bytes(999)) + Hex("8082"), Status::TooBig},
    };
    // The opcodes that RFC 6455 reserves, five for data and five for controls. They are sent as
    // final, empty frames, so that nothing but the opcode is wrong.
    constexpr std::pair<const char*, quint8> Unknown[] = {
        {"Opcode3", 0x3}, {"Opcode4", 0x4}, {"Opcode5", 0x5}, {"Opcode6", 0x6}, {"Opcode7", 0x7},
        {"OpcodeB", 0xB}, {"OpcodeC", 0xC}, {"OpcodeD", 0xD}, {"OpcodeE", 0xE}, {"OpcodeF", 0xF}};
    for (const auto& [name, opcode] : Unknown)
        cases.push_back({{name}, Client(0x80 | opcode, {}), Status::Violation});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Frames, BadFrames, ::testing::ValuesIn(BadCases()), Cases::ByName);

// A burst read straight into the reader's own buffer must come out as views into that buffer,
// without a copy for each message.
TEST(WebSocketReader, HandsOutFramesWhereTheyCame)
{
    QByteArray stream;
    for (int i = 0; i < 1000; ++i)
        stream += Client(0x81, "line " + QByteArray::number(i) + " of a burst of chat");
    Reader reader(Bound);
    // space gives the place to write to, and commit tells how much was written. The pointer is
    // kept to compare the payloads with, so the test also fails if the buffer moves while frames
    // are taken out.
    char* read = reader.space(stream.size());
    std::memcpy(read, stream.constData(), size_t(stream.size()));
    reader.commit(stream.size());
    Opcode opcode;
    QByteArrayView payload;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(reader.next(opcode, payload), Status::Message) << i;
        EXPECT_EQ(payload, "line " + QByteArray::number(i) + " of a burst of chat");
        // Strictly greater, since a head and a key lie before even the first payload.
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
    reader.append(Client(0x01, "Hel"));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    // Only the payload of the fragment counts; its six bytes of head and key are gone.
    EXPECT_EQ(reader.buffered(), 3);
    const QByteArray ping = Client(0x89, Hello);
    // The ping is 2 + 4 + 5 = 11 bytes, so this cut falls in the middle of its key.
    reader.append(ping.first(4));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 3 + 4);
    reader.append(ping.sliced(4));
    EXPECT_EQ(reader.next(opcode, payload), Status::Control);
    EXPECT_EQ(reader.buffered(), 3);
    // A long frame keeps only what came of it.
    const QByteArray last = Client(0x80, Bytes(Bound - 3));
    // The head is 2 + 8 + 4 = 14 bytes here, so 86 bytes of payload have come. An unfinished frame
    // counts with its head, hence 3 + 100 below, and not the nearly 70000 bytes it announces.
    reader.append(last.first(100));
    EXPECT_EQ(reader.next(opcode, payload), Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 3 + 100);
    reader.append(last.sliced(100));
    EXPECT_EQ(reader.next(opcode, payload), Status::Message);
    // The view is still read after the message has left the reader's count, but before anything
    // else is appended.
    EXPECT_EQ(payload, "Hel" + Bytes(Bound - 3));
    EXPECT_EQ(reader.buffered(), 0);
}

struct WrittenCase : Cases::Named
{
    Opcode opcode;
    QByteArray payload;
    QByteArray head;
};

class WrittenFrames : public ::testing::TestWithParam<WrittenCase>
{};

// RFC 6455 §5.7's unmasked frames, and every length form at its edges; each, masked, reads back.
TEST_P(WrittenFrames, AreFinalUnmaskedAndInTheShortestForm)
{
    const QByteArray frame = Written(GetParam().opcode, GetParam().payload);
    // Compared as hex so that a failure can be read. The next check takes all that follows the
    // head, so a byte too many or too few fails as well.
    EXPECT_EQ(frame.first(GetParam().head.size()).toHex(), GetParam().head.toHex());
    EXPECT_EQ(frame.sliced(GetParam().head.size()), GetParam().payload);
    // Masking adds four bytes, so pieces of the unmasked size never bring the whole frame at once.
    // The bound is the size of the longest payload written here.
    const std::vector<Event> read = Read(Masked(frame), {frame.size()}, 65536);
    // Opcodes from 8, Close, upwards are controls.
    const Status status = GetParam().opcode >= Opcode::Close ? Status::Control : Status::Message;
    const Event written{status, GetParam().opcode, GetParam().payload};
    EXPECT_EQ(read, std::vector<Event>{written});
}

// The length forms change between 125 and 126 and between 65535 and 65536, so both sides of each
// edge are here. The close carries two bytes of code and eight of reason: 10, or 0a.
INSTANTIATE_TEST_SUITE_P(
    Frames, WrittenFrames,
    ::testing::Values(
        WrittenCase{{"Text"}, Opcode::Text, Hello, Hex("8105")},
        WrittenCase{{"Ping"}, Opcode::Ping, Hello, Hex("8905")},
        WrittenCase{{"Empty"}, Opcode::Binary, {}, Hex("8200")},
        WrittenCase{{"Longest7Bit"}, Opcode::Binary, Bytes(125), Hex("827d")},
        WrittenCase{{"Shortest16Bit"}, Opcode::Binary, Bytes(126), Hex("827e007e")},
        WrittenCase{{"Binary256"}, Opcode::Binary, Bytes(256), Hex("827e0100")},
        WrittenCase{{"Longest16Bit"}, Opcode::Text, Bytes(65535), Hex("817effff")},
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

// A control frame holds 125 bytes at most, and the code takes two, which leaves 123 for the
// reason. The code comes first, high byte first: 1002 is 03ea.
TEST_P(ClosePayloads, FitAControlFrameCutAtACharacter)
{
    const QByteArray reason = GetParam().reason.toUtf8();
    const QByteArray payload = ClosePayload(CloseCode::ProtocolError, reason);
    EXPECT_EQ(payload.first(2), Hex("03ea"));
    EXPECT_EQ(payload.sliced(2), reason.first(GetParam().kept));
    // A QStringDecoder does its work only when its result is turned into a string, so the
    // conversion must come before hasError is asked.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(payload.sliced(2)));
    EXPECT_FALSE(utf8.hasError());
}

// The characters of two, three and four bytes each end at byte 124, one too far, and are dropped
// whole: 121 + 3 = 124 keeps 121. In the last case the first emoji ends exactly at 119 + 4 = 123
// and stays, and the second goes.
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
