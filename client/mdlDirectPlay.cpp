#include "mdlDirectPlay.h"

#include "constants.h"
#include "errorbox.h"
#include "frmMain.h"
#include "mdlPackets.h"

#include <QInputDialog>

namespace mdlDirectPlay {

std::unique_ptr<Session::Root> DirectXObject;
std::unique_ptr<Session::Client> ClientObject;
std::unique_ptr<Session::Address> DeviceAddress;
std::unique_ptr<Session::Address> HostAddress;
QString PlayerName;

namespace {

const QString ConnectProcedure = QStringLiteral("mdlDirectPlayConnect");

// A cancelled box answers with an empty text.
QString Ask(const QString& prompt, const QString& title, const QString& defaultAnswer)
{
    return QInputDialog::getText(frmMain::instance(), title, prompt, QLineEdit::Normal,
                                 defaultAnswer);
}

} // namespace

void DirectPlayInit()
{
    const QString procedure = QStringLiteral("DirectPlayInit");
    DirectXObject = std::make_unique<Session::Root>();
    ClientObject = DirectXObject->CreateClient();
    DeviceAddress = DirectXObject->CreateAddress();
    HostAddress = DirectXObject->CreateAddress();
    CheckResult(ClientObject->RegisterMessageHandler(frmMain::instance()), procedure);
    CheckResult(DeviceAddress->SetSP(Session::TcpIpProvider), procedure);
    CheckResult(HostAddress->SetSP(Session::TcpIpProvider), procedure);
    CheckResult(HostAddress->AddComponent(Session::KeyPort, Velmar::Port), procedure);
}

void DirectPlayConnect()
{
    QString host;
    // The first answer that is not empty is taken as it is: a name or an address.
    while (host.isEmpty()) {
        host = Ask(QStringLiteral("Please enter a hostname/IP address"),
                   QStringLiteral("Hostname required"), QStringLiteral("127.0.0.1"));
    }
    CheckResult(HostAddress->AddComponent(Session::KeyHostname, host), ConnectProcedure);
    Session::ApplicationDescription description;
    description.guid = Velmar::ApplicationGuid;
    SetPlayerName();
    CheckResult(ClientObject->Connect(description, *HostAddress, *DeviceAddress, 0),
                ConnectProcedure);
}

void SetPlayerName()
{
    PlayerName =
        Ask(QStringLiteral("Playername?"), QStringLiteral("Playername"), QStringLiteral("Myself"));
    CheckResult(
        ClientObject->SetClientInfo({Session::InfoName, PlayerName}, Session::OperationSync),
        ConnectProcedure);
}

void DirectPlayClose()
{
    const QString procedure = QStringLiteral("DirectPlayClose");
    CheckResult(ClientObject->CancelAsyncOperation(0, Session::CancelAllOperations), procedure);
    // Before the close, so that closing raises no event here.
    CheckResult(ClientObject->UnRegisterMessageHandler(), procedure);
    CheckResult(ClientObject->Close(0), procedure);
    ClientObject.reset();
    DeviceAddress.reset();
    DirectXObject.reset();
}

void ConnectComplete(Session::Result result)
{
    if (result == Session::Result::Ok)
        mdlPackets::AddChatLine(QStringLiteral("**Connected to Tic-Tac-Toe server**"));
}

void TerminateSession()
{
    mdlPackets::AddChatLine(QStringLiteral(
        "*** Connection with server lost. Clicking on the buttons now will generate an error***"));
}

} // namespace mdlDirectPlay
