// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdlDirectPlay.h"

#include "constants.h"
#include "frmMain.h"
#include "tell.h"

namespace mdlDirectPlay {

std::unique_ptr<Session::Root> DirectXObject;
std::unique_ptr<Session::Server> ServerObject;
std::unique_ptr<Session::Address> ServerAddress;

namespace {

Session::Result Host(Session::DirectPlay8Event* handler)
{
    DirectXObject = std::make_unique<Session::Root>();
    ServerObject = DirectXObject->CreateServer();
    ServerAddress = DirectXObject->CreateAddress();
    // Each step only once the one before it succeeded; the first failure is the one reported.
    auto result = ServerObject->RegisterMessageHandler(handler);
    if (result == Session::Result::Ok)
        result = ServerAddress->SetSP(Session::TcpIpProvider);
    if (result == Session::Result::Ok)
        result = ServerAddress->AddComponent(Session::KeyPort, Velmar::Port);
    if (result == Session::Result::Ok)
        result = ServerObject->Host(Velmar::Hosted(), *ServerAddress);
    return result;
}

} // namespace

bool InitServer(frmMain* window)
{
    const Session::Result result = Host(window);
    if (result == Session::Result::Ok)
        return true;
    Tell(window, QStringLiteral("InitServer"), Session::ErrorText(result));
    return false;
}

void CloseServer()
{
    if (ServerObject) {
        ServerObject->CancelAsyncOperation();
        ServerObject->UnRegisterMessageHandler();
        ServerObject->Close();
    }
    ServerObject.reset();
    ServerAddress.reset();
    DirectXObject.reset();
}

} // namespace mdlDirectPlay
