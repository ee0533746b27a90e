// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline for the chat relay: Velmar's framing with nothing else. One thread a connection
// reads what is there and forwards every whole DATA frame to both clients; a CONNECT is answered
// with an ACCEPT and nothing is checked.
// Usage: bench_raw_relay; it prints "port N", serves two clients and ends when both have left.
#include "sockets.h"

#include <QtEndian>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int Clients = 2;
constexpr size_t HeaderSize = 5;
constexpr char KindConnect = 1, KindAccept = 2, KindData = 4;

struct Output
{
    std::atomic<int> fd = -1; // set by the main thread on accepting
    std::mutex writing;       // keeps each batch of frames whole against the other thread
};

std::array<Output, Clients> Outputs;

void Accept(int index)
{
    std::array<char, HeaderSize + 4> accept{};
    qToLittleEndian(quint32(5), accept.data());
    accept[4] = KindAccept;
    qToLittleEndian(qint32(index + 1), accept.data() + HeaderSize);
    const std::lock_guard lock(Outputs[size_t(index)].writing);
    mdlSockets::SendAll(Outputs[size_t(index)].fd, accept.data(), accept.size());
}

void Forward(const std::vector<char>& frames)
{
    for (Output& output : Outputs) {
        const std::lock_guard lock(output.writing);
        mdlSockets::SendAll(output.fd, frames.data(), frames.size());
    }
}

// Cuts what has come into whole frames; what is left over waits for the next read.
void Serve(int index)
{
    const int fd = Outputs[size_t(index)].fd;
    std::vector<char> pending;
    std::vector<char> whole;
    std::array<char, 64 * 1024> chunk;
    for (ssize_t got; (got = read(fd, chunk.data(), chunk.size())) > 0;) {
        pending.insert(pending.end(), chunk.begin(), chunk.begin() + got);
        size_t at = 0;
        whole.clear();
        while (pending.size() - at >= HeaderSize) {
            const size_t size = 4 + qFromLittleEndian<quint32>(pending.data() + at);
            if (pending.size() - at < size)
                break;
            const char kind = pending[at + 4];
            if (kind == KindConnect)
                Accept(index);
            else if (kind == KindData)
                whole.insert(whole.end(), pending.begin() + qsizetype(at),
                             pending.begin() + qsizetype(at + size));
            at += size;
        }
        pending.erase(pending.begin(), pending.begin() + qsizetype(at));
        if (!whole.empty())
            Forward(whole);
    }
}

} // namespace

int main()
{
    quint16 port = 0;
    const int listener = mdlSockets::Listen(port);
    std::printf("port %u\n", unsigned(port));
    std::fflush(stdout);
    std::vector<std::thread> serving;
    for (int index = 0; index < Clients; ++index) {
        Outputs[size_t(index)].fd = mdlSockets::Accept(listener);
        serving.emplace_back(Serve, index);
    }
    for (std::thread& each : serving)
        each.join();
    for (Output& output : Outputs)
        close(output.fd);
    close(listener);
    return 0;
}
