// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessions.h"

#include "join.h"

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
    if (server->Host(Velmar::Hosted(), *address) != Session::Result::Ok)
        return nullptr;
    return server;
}

std::unique_ptr<Session::Client> JoinSession(quint16 port, const QString& name,
                                             Session::DirectPlay8Event& handler,
                                             const Session::Timings& timings, const QUuid& guid,
                                             const QString& host)
{
    return Velmar::JoinSession(host, port, name, handler, timings, guid);
}
