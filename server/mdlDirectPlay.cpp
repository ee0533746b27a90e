// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdlDirectPlay.h"

#include "constants.h"

namespace mdlDirectPlay {

// Sets up and takes down the one hosted session, held in three globals that InitServer fills and
// CloseServer empties. The handler is registered before hosting, because the session already
// reports its own player while Host runs.
std::unique_ptr<Session::Root> DirectXObject;
std::unique_ptr<Session::Server> ServerObject;
std::unique_ptr<Session::Address> ServerAddress;

Session::Result InitServer(Session::DirectPlay8Event* handler, quint16 port,
                           const QString& listenAddress)
{
    DirectXObject = std::make_unique<Session::Root>();
    ServerObject = DirectXObject->CreateServer();
    ServerAddress = DirectXObject->CreateAddress();
    // Each step only once the one before it succeeded; the first failure is the one reported.
    auto result = ServerObject->RegisterMessageHandler(handler);
    if (result == Session::Result::Ok)
        result = ServerAddress->SetSP(Session::TcpIpProvider);
    if (result == Session::Result::Ok)
        result = ServerAddress->AddComponent(Session::KeyPort, port);
    if (result == Session::Result::Ok && !listenAddress.isEmpty())
        result = ServerAddress->AddComponent(Session::KeyHostname, listenAddress);
    if (result == Session::Result::Ok)
        result = ServerObject->Host(Velmar::Hosted(), *ServerAddress, 0);
    // After a failure the objects stay set until CloseServer clears them.
    return result;
}

void CloseServer()
{
    // Null once an earlier call has closed the session: closing the window calls this, and main
    // calls it again after the event loop ends.
    if (ServerObject) {
        ServerObject->CancelAsyncOperation(0, Session::CancelAllOperations);
        ServerObject->UnRegisterMessageHandler();
        ServerObject->Close(0);
    }
    ServerObject.reset();
    ServerAddress.reset();
    DirectXObject.reset();
}

} // namespace mdlDirectPlay
