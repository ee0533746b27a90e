// SPDX-License-Identifier: GPL-3.0-or-later
#include "join.h"

namespace Velmar {

std::unique_ptr<Session::Client> JoinSession(const QString& host, quint16 port, const QString& name,
                                             Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings, const QUuid& guid)
{
    Session::Root root;
    auto client = root.CreateClient();
    const auto hostAddress = root.CreateAddress();
    const auto device = root.CreateAddress();
    hostAddress->SetSP(Session::TcpIpProvider);
    hostAddress->AddComponent(Session::KeyPort, port);
    hostAddress->AddComponent(Session::KeyHostname, host);
    device->SetSP(Session::TcpIpProvider);
    client->SetTimings(timings);
    // Passed by pointer and not owned here, so the handler must stay valid until
    // UnRegisterMessageHandler, which Player::leave calls before closing the client.
    client->RegisterMessageHandler(&handler);
    client->SetClientInfo({Session::InfoName, name});
    Session::ApplicationDescription description;
    // Only the guid is set; the name and player limit that Hosted() gives keep their defaults.
    description.guid = guid;
    // On failure the client is destroyed on return, and Player::join, left holding null, returns
    // false.
    if (client->Connect(description, *hostAddress, *device) != Session::Result::Ok)
        return nullptr;
    return client;
}

} // namespace Velmar
