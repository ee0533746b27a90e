// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the frame reader a byte stream cut into arbitrary chunks. Whatever the cuts, it must find
// the same frames as when the stream comes whole, stop at the same violation, and keep no more than
// one frame and one chunk; every hello it finds must decode without reading past its end.
#include "frame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

using namespace Session::Wire;

namespace {

struct Outcome
{
    std::vector<std::pair<Kind, QByteArray>> frames;
    bool violation = false;
};

Outcome Read(const QByteArray& stream, const std::vector<qsizetype>& cuts)
{
    Outcome outcome;
    FrameReader reader;
    qsizetype at = 0;
    for (size_t i = 0; at < stream.size() && !outcome.violation; ++i) {
        const qsizetype piece =
            std::min(cuts.empty() ? stream.size() : cuts[i % cuts.size()], stream.size() - at);
        reader.append(QByteArrayView(stream.constData() + at, piece));
        at += piece;
        Kind kind;
        QByteArrayView body;
        for (;;) {
            const auto status = reader.next(kind, body);
            if (status == FrameReader::Status::Violation) {
                outcome.violation = true;
                break;
            }
            if (status == FrameReader::Status::NeedMore)
                break;
            outcome.frames.emplace_back(kind, body.toByteArray());
        }
        if (reader.buffered() > qsizetype(MaxFrameLength) + HeaderSize + piece)
            std::abort();
    }
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<qsizetype> cuts(input.ConsumeIntegralInRange<size_t>(0, 16));
    for (auto& cut : cuts)
        cut = input.ConsumeIntegralInRange<qsizetype>(1, 64);
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray stream(rest.data(), qsizetype(rest.size()));

    const Outcome whole = Read(stream, {});
    const Outcome chunked = Read(stream, cuts);
    if (whole.violation != chunked.violation || whole.frames != chunked.frames)
        std::abort();
    for (const auto& [kind, body] : whole.frames) {
        Hello hello;
        if (kind == Kind::Connect)
            DecodeConnect(body, hello);
    }
    return 0;
}
