#include "joining.h"

#include "constants.h"

#include <cstdio>
#include <cstdlib>

namespace mdlJoining {

std::unique_ptr<Session::Client> Join(quint16 port, const QString& name,
                                      Session::DirectPlay8Event& handler)
{
    Session::Root root;
    auto client = root.CreateClient();
    const auto host = root.CreateAddress();
    const auto device = root.CreateAddress();
    host->SetSP(Session::TcpIpProvider);
    host->AddComponent(Session::KeyPort, port);
    host->AddComponent(Session::KeyHostname, QStringLiteral("127.0.0.1"));
    device->SetSP(Session::TcpIpProvider);
    client->RegisterMessageHandler(&handler);
    client->SetClientInfo({Session::InfoName, name}, Session::OperationSync);
    Session::ApplicationDescription description;
    description.guid = Velmar::ApplicationGuid;
    if (client->Connect(description, *host, *device, 0) != Session::Result::Ok)
        Fail("connect");
    return client;
}

bool Send(Session::Client& client, const QByteArray& message)
{
    return client.Send(message, 0, Session::SendGuaranteed | Session::SendNoLoopback) ==
           Session::Result::Ok;
}

void Handler::ConnectComplete(Session::Result result)
{
    if (result != Session::Result::Ok)
        Fail("join");
    std::printf("joined\n");
    std::fflush(stdout);
    if (joined_)
        joined_();
}

void Handler::TerminateSession(Session::Result)
{
    Fail("session lost");
}

void Fail(const char* what)
{
    std::fprintf(stderr, "failed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

} // namespace mdlJoining
