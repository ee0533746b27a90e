// SPDX-License-Identifier: GPL-3.0-or-later
// A well-known game-networking library doing the same exchange: ENet reliable packets, each side
// an event-driven loop that waits a few milliseconds for its next event, as a game's loop would.
// The two sides are two processes.
#include "figures.h"
#include "pingpong.h"

#include <enet/enet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

using namespace mdlPingPong;

namespace {

constexpr enet_uint32 WaitMs = 5;
constexpr enet_uint32 PatienceMs = 5'000; // an exchange that stalls this long ends the run

// The next event of the given type; false when the host stays quiet for PatienceMs.
bool AwaitEvent(ENetHost* host, ENetEventType type, ENetEvent& event)
{
    for (enet_uint32 waited = 0; waited < PatienceMs; waited += WaitMs) {
        while (enet_host_service(host, &event, WaitMs) > 0) {
            if (event.type == type)
                return true;
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }
    return false;
}

bool SendReliable(ENetPeer* peer, size_t size)
{
    const std::array<enet_uint8, ReplySize> bytes{};
    return enet_peer_send(peer, 0,
                          enet_packet_create(bytes.data(), size, ENET_PACKET_FLAG_RELIABLE)) == 0;
}

// Replies to every request until the asker leaves, or stays quiet for PatienceMs.
void Answer(ENetHost* host)
{
    ENetEvent event;
    enet_uint32 quietMs = 0;
    while (quietMs < PatienceMs) {
        if (enet_host_service(host, &event, WaitMs) <= 0) {
            quietMs += WaitMs;
            continue;
        }
        quietMs = 0;
        if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            return;
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            enet_packet_destroy(event.packet);
            SendReliable(event.peer, ReplySize);
        }
    }
}

std::vector<qint64> Ask(const ENetAddress& address)
{
    ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
    ENetPeer* peer = enet_host_connect(host, &address, 1, 0);
    ENetEvent event;
    std::vector<qint64> samples;
    if (!AwaitEvent(host, ENET_EVENT_TYPE_CONNECT, event))
        return samples;
    samples.reserve(RoundTrips);
    for (int trip = 0; trip < WarmUp + RoundTrips; ++trip) {
        const qint64 sent = mdlFigures::NowNs();
        if (!SendReliable(peer, RequestSize) || !AwaitEvent(host, ENET_EVENT_TYPE_RECEIVE, event))
            break;
        enet_packet_destroy(event.packet);
        if (trip >= WarmUp)
            samples.push_back(mdlFigures::NowNs() - sent);
    }
    enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
    return samples;
}

} // namespace

int main()
{
    if (enet_initialize() != 0)
        return EXIT_FAILURE;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    ENetHost* answering = enet_host_create(&address, 1, 1, 0, 0);
    if (!answering || enet_socket_get_address(answering->socket, &address) != 0)
        return EXIT_FAILURE;
    const pid_t asking = fork();
    if (asking == 0) {
        const std::vector<qint64> samples = Ask(address);
        mdlFigures::PrintSpread("enet", mdlFigures::Summarise(samples));
        _exit(samples.size() == size_t(RoundTrips) ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    Answer(answering);
    enet_host_destroy(answering);
    int status = 0;
    waitpid(asking, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE;
}
