// SPDX-License-Identifier: GPL-3.0-or-later
// The real server dies under a client window of the test's own.
#include "client_fixture.h"
#include "server_process.h"

#include <QPlainTextEdit>
#include <QTest>

TEST(RealServerUnderAWindow, AServerKilledIsReportedInTheClientWindowOnce)
{
    ServerProcess server{QStringLiteral(VELMAR_SERVER_BINARY)};
    ASSERT_TRUE(server.Start());
    frmMain form;
    // The host that the prompt offers is this machine.
    ModalAnswerer answerer({AcceptShown, Typed(QStringLiteral("Ann"))});
    form.Load();
    const QString connected = QStringLiteral("**Connected to Tic-Tac-Toe server**\n");
    ASSERT_TRUE(WaitFor([&] { return LogText(form) == connected; })) << qPrintable(LogText(form));

    server.Kill();
    const QString lost = QStringLiteral("*** Connection with server lost. Clicking on the buttons "
                                        "now will generate an error***\n");
    EXPECT_TRUE(WaitFor([&] { return LogText(form) != connected; }));
    // Whatever else the loss sets off in the layer, it is told once.
    ASSERT_TRUE(RunQueued());
    EXPECT_EQ(LogText(form), connected + lost);
    form.close();
}
