// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the gateway's WebSocket reader whatever a page might send, whole and cut into the pieces
// the input chooses, read into the reader's own room as the gateway reads a socket. Whatever the
// cuts, it must hand out the same messages and controls and stop at the same failure, never hand
// out more than the bound, hold no more than a message and a control frame between reads, and
// nothing at all once it failed; and every text and close reason it hands out is UTF-8 as Qt
// reads it.
#include "websocket.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace WebSocket;
using Status = Reader::Status;

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

struct Outcome
{
    std::vector<std::pair<Opcode, QByteArray>> frames;
    Status end = Status::NeedMore;
};

// Hands out what has come until the reader needs more or fails; false once it failed.
bool Drain(Reader& reader, qsizetype bound, Outcome& outcome)
{
    Opcode opcode;
    QByteArrayView payload;
    for (;;) {
        const Status status = reader.next(opcode, payload);
        if (status == Status::NeedMore) {
            Check(reader.buffered() <= bound + Reader::MaxHeldBeyondMessage);
            return true;
        }
        if (status != Status::Message && status != Status::Control) {
            Check(reader.buffered() == 0 && reader.next(opcode, payload) == status);
            outcome.end = status;
            return false;
        }
        Check(payload.size() <= (status == Status::Message ? bound : MaxControlPayload));
        Check((status == Status::Control) == (opcode >= Opcode::Close));
        Check(opcode != Opcode::Text || payload.isValidUtf8());
        Check(opcode != Opcode::Close || payload.size() < 2 || payload.sliced(2).isValidUtf8());
        outcome.frames.emplace_back(opcode, payload.toByteArray());
    }
}

Outcome Whole(QByteArrayView stream, qsizetype bound)
{
    Outcome outcome;
    Reader reader(bound);
    reader.append(stream);
    Drain(reader, bound, outcome);
    return outcome;
}

Outcome Cut(QByteArrayView stream, qsizetype bound, const std::vector<qsizetype>& cuts)
{
    Outcome outcome;
    Reader reader(bound);
    for (size_t i = 0; !stream.isEmpty(); ++i) {
        const qsizetype piece = std::min(cuts[i % cuts.size()], stream.size());
        // More room than the read fills, as a socket's read often does.
        std::memcpy(reader.space(piece + 64), stream.data(), size_t(piece));
        reader.commit(piece);
        stream = stream.sliced(piece);
        Check(reader.buffered() <= bound + Reader::MaxHeldBeyondMessage + piece);
        if (!Drain(reader, bound, outcome))
            break;
    }
    return outcome;
}

} // namespace

// The first byte is the bound in steps of sixteen, the low half of the second the count of cuts,
// the bytes after it each a cut's size less one; the rest is what the page sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype bound = qsizetype(data[0]) * 16;
    const size_t count = data[1] & 0x0F;
    if (size < 2 + count)
        return 0;
    std::vector<qsizetype> cuts;
    for (size_t i = 0; i < count; ++i)
        cuts.push_back(qsizetype(data[2 + i]) + 1);
    if (cuts.empty())
        cuts.push_back(1);
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + 2 + count,
                                qsizetype(size - 2 - count));

    const Outcome whole = Whole(stream, bound);
    const Outcome cut = Cut(stream, bound, cuts);
    Check(whole.frames == cut.frames && whole.end == cut.end);
    return 0;
}
