#include "sessions.h"

std::unique_ptr<Session::Server> HostSession(Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings, quint16 port)
{
    Session::Root root;
    auto server = root.CreateServer();
    auto address = root.CreateAddress();
    address->SetSP(Session::TcpIpProvider);
    address->AddComponent(Session::KeyPort, port);
    server->SetTimings(timings);
    server->RegisterMessageHandler(&handler);
    const Session::ApplicationDescription description{Session::SessionClientServer,
                                                      Velmar::ApplicationGuid, Velmar::MaxPlayers,
                                                      Velmar::SessionName};
    if (server->Host(description, *address, 0) != Session::Result::Ok)
        return nullptr;
    return server;
}

std::unique_ptr<Session::Client> JoinSession(quint16 port, const QString& name,
                                             Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings, const QUuid& guid,
                                             const QString& host)
{
    Session::Root root;
    auto client = root.CreateClient();
    auto hostAddress = root.CreateAddress();
    auto device = root.CreateAddress();
    hostAddress->SetSP(Session::TcpIpProvider);
    hostAddress->AddComponent(Session::KeyPort, port);
    hostAddress->AddComponent(Session::KeyHostname, host);
    device->SetSP(Session::TcpIpProvider);
    client->SetTimings(timings);
    client->RegisterMessageHandler(&handler);
    client->SetClientInfo({Session::InfoName, name}, Session::OperationSync);
    Session::ApplicationDescription description;
    description.guid = guid;
    if (client->Connect(description, *hostAddress, *device, 0) != Session::Result::Ok)
        return nullptr;
    return client;
}
