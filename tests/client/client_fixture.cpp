// SPDX-License-Identifier: GPL-3.0-or-later
#include "client_fixture.h"

#include "mdlDirectPlay.h"
#include "mdlPackets.h"

#include <QAccessible>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>

#include <iostream>

namespace {

const QString Marker = QStringLiteral("marker");

} // namespace

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers)
    : answers_(std::move(answers)), watch_([this](QWidget& modal) { answer(modal); })
{}

void ModalAnswerer::answer(QWidget& modal)
{
    if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
        // The box comes just before the program ends: only its standard error tells of it.
        std::cerr << "message box: " << qPrintable(box->windowTitle()) << ": "
                  << qPrintable(box->text()) << std::endl;
        box->accept();
        return;
    }
    auto* input = qobject_cast<QInputDialog*>(&modal);
    if (!input)
        return;
    const size_t n = prompts.size();
    const QWidget* behind = input->parentWidget();
    prompts.push_back({input->windowTitle(), input->labelText(), input->textValue(),
                       behind ? behind->windowTitle() : QString(), behind && behind->isVisible()});
    if (beforeAnswer)
        beforeAnswer(n);
    if (n >= answers_.size()) {
        ADD_FAILURE() << "unexpected input box: " << qPrintable(input->labelText());
        input->accept();
        return;
    }
    switch (answers_[n].kind) {
    case Answer::Type:
        input->setTextValue(answers_[n].text);
        input->accept();
        break;
    case Answer::AcceptShown:
        input->accept();
        break;
    case Answer::Cancel:
        input->reject();
        break;
    }
}

void ClientTest::SetUp()
{
    server = HostSession(serverEvents);
    ASSERT_TRUE(server);
    port = server->Port();
    form = std::make_unique<frmMain>();
    relay.onEvent = [this](const Event& event) {
        switch (event.type) {
        case Event::ConnectComplete:
            form->ConnectComplete(event.result);
            break;
        case Event::Receive:
            form->Receive(event.data, event.playerId);
            break;
        case Event::TerminateSession:
            form->TerminateSession(event.result);
            break;
        default:
            break;
        }
    };
}

void ClientTest::TearDown()
{
    // The window's close takes the session down, as when the user closes it.
    if (mdlDirectPlay::ClientObject)
        form->close();
    answerer.reset();
    form.reset();
    server.reset();
    // Closed connections hand their sockets to the event loop: let it finish with them.
    RunQueued();
}

void ClientTest::Load(std::vector<Answer> answers)
{
    answerer = std::make_unique<ModalAnswerer>(std::move(answers));
    // The host prompt comes after the session is set up: the moment to aim it at our server.
    answerer->beforeAnswer = [this](size_t n) {
        if (n == 0)
            mdlDirectPlay::HostAddress->AddComponent(Session::KeyPort, port);
    };
    form->Load();
    // The connect is under way but cannot have finished: no event has run since it was issued.
    mdlDirectPlay::ClientObject->RegisterMessageHandler(&relay);
}

void ClientTest::Join(std::vector<Answer> answers)
{
    Load(std::move(answers));
    ASSERT_TRUE(relay.waitFor(Event::ConnectComplete));
    ASSERT_EQ(relay.events.front().result, Session::Result::Ok);
    // The server's own player first, then the client's.
    ASSERT_TRUE(serverEvents.waitFor(Event::CreatePlayer, 2));
}

qint32 ClientTest::ClientId() const
{
    return serverEvents.events.at(1).playerId;
}

std::vector<QByteArray> ClientTest::SentUpToMarker()
{
    mdlPackets::SendChat(Marker);
    const QByteArray marker = TextMessage(Messages::PACKET_CHAT, Marker);
    EXPECT_TRUE(WaitFor([&] {
        const auto sent = serverEvents.received();
        return !sent.empty() && sent.back() == marker;
    }));
    auto sent = serverEvents.received();
    sent.pop_back();
    return sent;
}

QString LogText(const frmMain& form)
{
    return form.txtChat->toPlainText();
}

QImage IconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(50, 50)).toImage();
}

QString AccessibleName(QWidget* control)
{
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
}
