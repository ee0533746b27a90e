// SPDX-License-Identifier: GPL-3.0-or-later
#include "mdlDirectPlay.h"

#include "constants.h"
#include "errorbox.h"
#include "frmMain.h"
#include "mdlPackets.h"
#include "texts.h"

#include <QInputDialog>

namespace mdlDirectPlay {

// Sets up, connects and closes the client's one session, whose objects live in globals that the
// sending code also reads. DirectPlayInit builds the objects and must run before
// DirectPlayConnect, which adds the host and player name and starts to connect. The steps are
// chained on CheckResult, so the first failure skips those after it. DirectPlayClose takes down
// everything but the host address and the name, which Reset clears as well.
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

void Reset()
{
    // The close leaves HostAddress and PlayerName standing, so both are cleared separately.
    DirectPlayClose();
    HostAddress.reset();
    PlayerName.clear();
}

bool DirectPlayInit()
{
    const QString procedure = QStringLiteral("DirectPlayInit");
    DirectXObject = std::make_unique<Session::Root>();
    ClientObject = DirectXObject->CreateClient();
    DeviceAddress = DirectXObject->CreateAddress();
    HostAddress = DirectXObject->CreateAddress();
    // The device address gets a provider only; the host address also gets the port, and its
    // hostname follows in DirectPlayConnect.
    return CheckResult(ClientObject->RegisterMessageHandler(frmMain::instance()), procedure) &&
           CheckResult(DeviceAddress->SetSP(Session::TcpIpProvider), procedure) &&
           CheckResult(HostAddress->SetSP(Session::TcpIpProvider), procedure) &&
           CheckResult(HostAddress->AddComponent(Session::KeyPort, Velmar::Port), procedure);
}

bool DirectPlayConnect()
{
    QString host;
    // The first answer that is not empty is taken as it is: a name or an address.
    while (host.isEmpty()) {
        host = Ask(QStringLiteral("Please enter a hostname/IP address"),
                   QStringLiteral("Hostname required"), QStringLiteral("127.0.0.1"));
    }
    if (!CheckResult(HostAddress->AddComponent(Session::KeyHostname, host), ConnectProcedure))
        return false;
    Session::ApplicationDescription description;
    description.guid = Velmar::ApplicationGuid;
    return SetPlayerName() &&
           CheckResult(ClientObject->Connect(description, *HostAddress, *DeviceAddress),
                       ConnectProcedure);
}

bool SetPlayerName()
{
    PlayerName =
        Ask(QStringLiteral("Playername?"), QStringLiteral("Playername"), QStringLiteral("Myself"));
    return CheckResult(ClientObject->SetClientInfo({Session::InfoName, PlayerName}),
                       ConnectProcedure);
}

// Safe in every state: before the session is set up, halfway, and once it is closed already.
void DirectPlayClose()
{
    if (ClientObject) {
        ClientObject->CancelAsyncOperation();
        // Before the close, so that closing raises no event here.
        ClientObject->UnRegisterMessageHandler();
        ClientObject->Close();
    }
    ClientObject.reset();
    DeviceAddress.reset();
    DirectXObject.reset();
}

void ConnectComplete(Session::Result result)
{
    if (result == Session::Result::Ok)
        mdlPackets::AddChatLine(Texts::ConnectedLine);
}

void TerminateSession()
{
    mdlPackets::AddChatLine(Texts::LostLine);
}

} // namespace mdlDirectPlay
