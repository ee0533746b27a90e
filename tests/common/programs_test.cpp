// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// A listener is told apart by who holds it, on either family, and only while it listens.
TEST(Programs, ASocketListensForTheProcessThatHoldsItAlone)
{
    const qint64 self = QCoreApplication::applicationPid();
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    for (const QHostAddress& address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::AnyIPv6)}) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(address));
        const quint16 port = server.serverPort();
        EXPECT_TRUE(Programs::Listens(self, port)) << address.toString().toStdString();
        EXPECT_FALSE(Programs::Listens(other.processId(), port));
        EXPECT_FALSE(Programs::Listens(self, quint16(port + 1)));
        server.close();
        EXPECT_FALSE(Programs::Listens(self, port));
    }
    Programs::Stop(other);
}

} // namespace
