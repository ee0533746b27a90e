// SPDX-License-Identifier: GPL-3.0-or-later
// The relay's rules over ENet, the game-networking library: reliable packets on one channel, each
// holding whole frames. It waits in enet_host_service for the next event, handles every event
// that is there, then sends each player one packet of what they gave him.
// Usage: bench_enet_relay PORT; it says "ready", serves two players, once, and runs until ended.
#include "relays.h"

#include <enet/enet.h>

#include <array>
#include <cstdlib>

namespace {

using Session::Wire::FrameReader;

constexpr enet_uint32 WaitMs = 1'000;

struct Connection
{
    ENetPeer* peer = nullptr;
    FrameReader reader;
    QByteArray out;
};

std::array<Connection, Relays::Players> Connections;
int Joined = 0;

int PlayerOf(const ENetPeer* peer)
{
    return Connections[0].peer == peer ? 0 : 1;
}

void Receive(int player, const ENetPacket& packet)
{
    Connection& from = Connections[size_t(player)];
    from.reader.append(
        QByteArrayView(reinterpret_cast<const char*>(packet.data), qsizetype(packet.dataLength)));
    Relays::HandleAll(player, from.reader, [](int to, QByteArrayView bytes) {
        Connections[size_t(to)].out.append(bytes);
    });
}

void Handle(const ENetEvent& event)
{
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        Connections[size_t(Joined++)].peer = event.peer;
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        Receive(PlayerOf(event.peer), *event.packet);
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void SendOut(ENetHost* host)
{
    for (Connection& to : Connections) {
        if (to.out.isEmpty() || !to.peer)
            continue;
        enet_peer_send(to.peer, 0,
                       enet_packet_create(to.out.constData(), size_t(to.out.size()),
                                          ENET_PACKET_FLAG_RELIABLE));
        to.out.resize(0);
    }
    enet_host_flush(host);
}

} // namespace

int main(int argc, char** argv)
{
    if (enet_initialize() != 0)
        return EXIT_FAILURE;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = enet_uint16(argc > 1 ? std::atoi(argv[1]) : 0);
    ENetHost* host = enet_host_create(&address, Relays::Players, 1, 0, 0);
    if (!host)
        return EXIT_FAILURE;
    Relays::SayReady();
    for (;;) {
        ENetEvent event;
        if (enet_host_service(host, &event, WaitMs) <= 0)
            continue;
        Handle(event);
        while (enet_host_check_events(host, &event) > 0)
            Handle(event);
        SendOut(host);
    }
}
