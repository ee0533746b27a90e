// SPDX-License-Identifier: GPL-3.0-or-later
#include "frame.h"
#include "session.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

#include <sys/uio.h>

using namespace Session::Wire;

namespace {

// Checks the wire framing from both sides: bytes are encoded, cut into arbitrary pieces and handed
// to a reader or taken from a queue, and the result must match what went in. ReadAll drives a
// FrameReader the way a socket would, appending a piece and then asking for frames until it gives
// none. Drain does the same for FrameQueue, asking for pieces and popping what it copied. The last
// tests cover the body of the connect frame, whose fields sit at fixed offsets up to the name.
struct Cut
{
    Kind kind;
    QByteArray body;
};

// Feeds the stream in pieces of the given size and collects every frame.
std::vector<Cut> ReadAll(const QByteArray& stream, qsizetype piece, bool* violation = nullptr)
{
    FrameReader reader;
    std::vector<Cut> frames;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter: a stream of 7 bytes read by 5 gives 5 and then 2.
        reader.append(QByteArrayView(stream.constData() + at, std::min(piece, stream.size() - at)));
        Kind kind;
        QByteArrayView body;
        // One piece can complete several frames, so the reader is asked again until it returns
        // something other than a frame.
        for (;;) {
            const auto status = reader.next(kind, body);
            if (status == FrameReader::Status::Frame) {
                // The body is only a view, so its bytes are copied before the reader is called
                // again.
                frames.push_back({kind, body.toByteArray()});
            } else {
                if (status == FrameReader::Status::Violation && violation) {
                    *violation = true;
                    return frames;
                }
                break;
            }
        }
    }
    return frames;
}

TEST(Frame, HeaderIsLengthThenKind)
{
    // The length counts the kind byte and the body but not itself: 1 + 2 = 3 for "ab", stored
    // little-endian, then kind 4.
    EXPECT_EQ(EncodeFrame(Kind::Data, "ab").toHex(),
              QByteArray("030000000461 62").replace(' ', ""));
    EXPECT_EQ(EncodeFrame(Kind::KeepAlive, {}).toHex(), QByteArray("0100000005"));
    QByteArray appended("xy");
    // This overload adds to the end of the buffer and must leave the bytes already there alone.
    EncodeFrame(Kind::Data, "ab", appended);
    EXPECT_EQ(appended, "xy" + EncodeFrame(Kind::Data, "ab"));
}

TEST(Frame, ReadsWholeFramesWhateverTheChunks)
{
    QByteArray stream;
    std::vector<QByteArray> bodies;
    // Bodies run from 0 to 36 bytes, so empty ones occur too. With 5 bytes of header each, the 200
    // frames make 4435 bytes, which the 4096-byte piece still cuts in two.
    for (int i = 0; i < 200; ++i) {
        bodies.push_back(QByteArray(i % 37, char('a' + i % 26)));
        stream += EncodeFrame(i % 2 ? Kind::Data : Kind::KeepAlive, bodies.back());
    }
    for (qsizetype piece :
         {qsizetype(1), qsizetype(2), qsizetype(5), qsizetype(7), qsizetype(4096), stream.size()}) {
        const auto frames = ReadAll(stream, piece);
        ASSERT_EQ(frames.size(), bodies.size()) << "piece " << piece;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].body, bodies[i]);
            EXPECT_EQ(frames[i].kind, i % 2 ? Kind::Data : Kind::KeepAlive);
        }
    }
}

TEST(Frame, LengthsOutsideTheBoundsAreViolations)
{
    // Zero has no room even for the kind byte, the second is one past the largest length allowed,
    // and the third would be -1 if read as signed.
    for (quint32 length : {0u, MaxFrameLength + 1, 0xFFFFFFFFu}) {
        QByteArray stream(4, 0);
        qToLittleEndian(length, stream.data());
        bool violation = false;
        // Only the four length bytes are ever fed, so the violation has to be reported from the
        // length alone, without waiting for a kind or a body.
        ReadAll(stream, 1, &violation);
        EXPECT_TRUE(violation) << length;
    }
}

TEST(Frame, BufferHoldsNoMoreThanWhatArrived)
{
    // A frame that claims the largest length keeps only the bytes that came.
    FrameReader reader;
    QByteArray header(4, 0);
    qToLittleEndian(MaxFrameLength, header.data());
    reader.append(header);
    reader.append(QByteArray(10, 'x'));
    Kind kind;
    QByteArrayView body;
    // The largest length is itself allowed, so the reader waits for the rest instead of reporting
    // a violation.
    EXPECT_EQ(reader.next(kind, body), FrameReader::Status::NeedMore);
    EXPECT_EQ(reader.buffered(), 14);
}

// Takes out of the queue what a kernel that accepts at most step bytes a write would, as the
// queue hands it out.
QByteArray Drain(FrameQueue& queue, qsizetype step)
{
    QByteArray out;
    while (!queue.isEmpty()) {
        // A round sees at most four pieces, so a long queue takes several rounds even when step is
        // large.
        iovec pieces[4];
        const int count = queue.pieces(pieces, int(std::size(pieces)));
        qsizetype taken = 0;
        for (int i = 0; i < count && taken < step; ++i) {
            // The last piece is cut to what is left of step: pieces of 10 and 10 with a step of 15
            // give 10 and 5, and 15 bytes are popped.
            const qsizetype part = std::min(qsizetype(pieces[i].iov_len), step - taken);
            out.append(static_cast<const char*>(pieces[i].iov_base), part);
            taken += part;
        }
        // Popped only after the copy, since the pieces point at memory the queue holds.
        queue.pop(taken);
    }
    return out;
}

// Frames that end just before, on and just after the blocks' edges, and some that span several,
// taken by a kernel that cuts at every size.
TEST(Frame, QueueHandsOutEveryByteInOrderAndLetsGoOfWhatWasTaken)
{
    constexpr qsizetype Block = FrameQueue::BlockSize;
    // The sizes count the body alone: Block - HeaderSize makes a frame of exactly one block, while
    // a body of Block runs over by its header.
    const qsizetype bodies[] = {0,
                                1,
                                Block - HeaderSize - 1,
                                Block - HeaderSize,
                                Block - 1,
                                Block,
                                Block + 1,
                                3 * Block + 7,
                                12,
                                Block / 2,
                                Block / 2 + 3};
    // Together the frames come to a little over nine blocks, so even the largest step needs more
    // than one round.
    for (qsizetype step : {qsizetype(1), qsizetype(4093), Block - 1, Block, 5 * Block}) {
        FrameQueue queue;
        QByteArray expected;
        for (size_t i = 0; i < std::size(bodies); ++i) {
            const QByteArray body(bodies[i], char('a' + i));
            queue.push(Kind::Data, body);
            EncodeFrame(Kind::Data, body, expected);
        }
        EXPECT_EQ(queue.size(), expected.size()) << "step " << step;
        EXPECT_LE(queue.held(), expected.size() + Block) << "step " << step;
        EXPECT_EQ(Drain(queue, step), expected) << "step " << step;
        // The block written into next, and the one kept back.
        EXPECT_LE(queue.held(), 2 * Block) << "step " << step;
        // A queue that has been emptied must take new frames and hand out nothing left over from
        // before.
        queue.push(Kind::KeepAlive, {});
        EXPECT_EQ(Drain(queue, step), EncodeFrame(Kind::KeepAlive, {})) << "step " << step;
    }
}

TEST(Frame, ConnectRoundTripsAndChecksItsFields)
{
    const Hello sent{QUuid::createUuid(), Session::InfoName, QStringLiteral("Anna")};
    const QByteArray body = EncodeConnect(sent);
    // Four bytes of magic, then the version in two bytes, low byte first. The explicit 6 keeps the
    // closing zero, at which a plain C string would end.
    EXPECT_EQ(body.left(6), QByteArray("VLMR\x01\x00", 6));
    EXPECT_EQ(body.mid(6, 16), sent.guid.toRfc4122());

    Hello got;
    ASSERT_EQ(DecodeConnect(body, got), HelloCheck::Good);
    EXPECT_EQ(got.guid, sent.guid);
    EXPECT_EQ(got.infoFlags, Session::InfoName);
    EXPECT_EQ(got.name, QStringLiteral("Anna"));

    // Every proper prefix has to fail, from no bytes at all to a name that lacks its last byte.
    for (qsizetype size = 0; size < body.size(); ++size) {
        const auto check = DecodeConnect(body.left(size), got);
        EXPECT_EQ(check, HelloCheck::TooShort) << size;
    }
    QByteArray badMagic = body;
    badMagic[0] = 'X';
    EXPECT_EQ(DecodeConnect(badMagic, got), HelloCheck::BadMagicOrVersion);
    QByteArray badVersion = body;
    // Changes the low byte of the version from 1 to 2. The caller gets the same answer as for
    // wrong magic.
    badVersion[4] = 2;
    EXPECT_EQ(DecodeConnect(badVersion, got), HelloCheck::BadMagicOrVersion);
}

TEST(Frame, GuidTravelsInTheOrderItIsWritten)
{
    const QUuid guid(QStringLiteral("{5726CF1F-702B-5008-28BC-EF9C95D9E288}"));
    const QByteArray body = EncodeConnect({guid, 0, {}});
    // The first group goes out as 57 26 cf 1f, as it is written; a little-endian integer would
    // give 1f cf 26 57.
    EXPECT_EQ(body.mid(6, 16).toHex(), QByteArray("5726cf1f702b500828bcef9c95d9e288"));
}

} // namespace
