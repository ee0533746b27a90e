// SPDX-License-Identifier: GPL-3.0-or-later
// The limit of this machine: a round trip over loopback with blocking sockets, one thread a side,
// and nothing between the bytes and the kernel.
#include "figures.h"
#include "pingpong.h"
#include "sockets.h"

#include <unistd.h>

#include <array>
#include <thread>

using namespace mdlPingPong;

namespace {

// A second thread answers on the listener while the main thread sends one request, waits for the
// whole reply and times the pair, so that at most one request is under way. When Ask has its
// samples it closes its socket, which ends the loop in Answer and lets main join the thread before
// it closes the listener.
void Answer(int listener)
{
    const int peer = mdlSockets::Accept(listener);
    std::array<char, RequestSize> request;
    const std::array<char, ReplySize> reply{};
    while (mdlSockets::ReceiveAll(peer, request.data(), request.size()) &&
           mdlSockets::SendAll(peer, reply.data(), reply.size())) {
    }
    close(peer);
}

std::vector<qint64> Ask(quint16 port)
{
    const int fd = mdlSockets::Connect(port);
    const std::array<char, RequestSize> request{};
    std::array<char, ReplySize> reply;
    std::vector<qint64> samples;
    samples.reserve(RoundTrips);
    // The first WarmUp trips run in full but leave no sample. A failed send or receive ends the
    // loop early, and fewer than RoundTrips samples come back.
    for (int trip = 0; trip < WarmUp + RoundTrips; ++trip) {
        const qint64 sent = mdlFigures::NowNs();
        if (!mdlSockets::SendAll(fd, request.data(), request.size()) ||
            !mdlSockets::ReceiveAll(fd, reply.data(), reply.size()))
            break;
        if (trip >= WarmUp)
            samples.push_back(mdlFigures::NowNs() - sent);
    }
    close(fd);
    return samples;
}

} // namespace

int main()
{
    quint16 port = 0;
    const int listener = mdlSockets::Listen(port);
    std::thread answering(Answer, listener);
    const std::vector<qint64> samples = Ask(port);
    answering.join();
    close(listener);
    mdlFigures::PrintSpread("tcp", mdlFigures::Summarise(samples));
    // A run cut short still prints what it measured, but exits with 1.
    return samples.size() == size_t(RoundTrips) ? 0 : 1;
}
