// SPDX-License-Identifier: GPL-3.0-or-later
// The real table server on ports it chooses itself, played by protocol-level clients.
#include "recorder.h"
#include "server_messages.h"
#include "table_process.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The port of its first line, once it listens there itself.
quint16 Started(TableProcess& table)
{
    bool isNumber = false;
    const quint16 port = table.FirstLine().trimmed().toUShort(&isNumber);
    return isNumber ? port : 0;
}

// The local addresses of the sockets listening on port, as /proc/net/tcp and tcp6 write them.
QStringList ListeningAddresses(quint16 port)
{
    QStringList addresses;
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n').mid(1)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            constexpr QByteArrayView Listen = "0A";
            if (fields.size() > 3 && fields[3] == Listen &&
                fields[1].endsWith(':' + portHex.toLatin1()))
                addresses << QString::fromLatin1(fields[1].left(fields[1].indexOf(':')));
        }
    }
    return addresses;
}

} // namespace

TEST(Table, SaysThePortItChoseOnOneLineOnceThisVeryProcessListensThere)
{
    TableProcess table({QStringLiteral("--port"), QStringLiteral("0")});
    const QByteArray line = table.FirstLine();
    bool isNumber = false;
    const quint16 port = line.chopped(1).toUShort(&isNumber);
    ASSERT_TRUE(isNumber && port != 0 && line.endsWith('\n')) << line.toStdString();
    EXPECT_TRUE(Programs::Listens(table.process.processId(), port));
}

TEST(Table, TwoPlayersPlayAWholeGameThroughIt)
{
    TableProcess table({QStringLiteral("--port"), QStringLiteral("0")});
    const quint16 port = Started(table);
    SessionPlayer ann, bob;
    ASSERT_TRUE(ann.join(port, QStringLiteral("Ann")));
    ASSERT_TRUE(ann.recorder.waitFor(Event::Receive, 2));
    ASSERT_TRUE(bob.join(port, QStringLiteral("Bob")));
    MessageList expected{
        PlayerListMessage(
            {{QStringLiteral("Ann"), ann.id(), 0}, {QStringLiteral("Bob"), bob.id(), 1}}),
        BoardMessage(EmptyBoard, ann.id()),
    };
    const auto told = [&] { return bob.recorder.waitFor(Event::Receive, int(expected.size())); };
    ASSERT_TRUE(told());
    const struct
    {
        SessionPlayer& mover;
        const char* board;
        SessionPlayer& next;
    } moves[] = {{ann, "0........", bob},
                 {bob, "01.......", ann},
                 {ann, "01..0....", bob},
                 {bob, "011.0....", ann}};
    for (const auto& move : moves) {
        ASSERT_EQ(move.mover.send(MoveMessage(Cells(move.board))), Session::Result::Ok);
        expected.push_back(BoardMessage(Cells(move.board), move.next.id()));
        ASSERT_TRUE(told());
    }
    ASSERT_EQ(ann.send(MoveMessage(Cells("011.0...0"))), Session::Result::Ok);
    expected.insert(expected.end(),
                    {TextMessage(Messages::PACKET_GAMEOVER, QStringLiteral("Ann won the game!")),
                     BoardMessage(EmptyBoard, ann.id()), BoardMessage(EmptyBoard, bob.id())});
    ASSERT_TRUE(told());
    EXPECT_EQ(bob.recorder.received(), expected);
    ASSERT_TRUE(ann.recorder.waitFor(Event::Receive, int(expected.size()) + 2));
    const MessageList toAnn = ann.recorder.received();
    EXPECT_EQ(MessageList(toAnn.begin() + 2, toAnn.end()), expected);
}

// Listening on loopback alone, a table is out of the network's reach; by default it is in it.
TEST(Table, ListensOnTheOneAddressItIsGivenOrOnEveryAddress)
{
    const struct
    {
        QStringList listen;
        const char* address; // as /proc/net writes it
    } cases[] = {
        {{QStringLiteral("--listen"), QStringLiteral("127.0.0.1")}, "0100007F"},
        {{QStringLiteral("--listen"), QStringLiteral("::1")}, "00000000000000000000000001000000"},
        {{}, "00000000000000000000000000000000"},
    };
    for (const auto& given : cases) {
        TableProcess table(QStringList{QStringLiteral("--port"), QStringLiteral("0")} +
                           given.listen);
        const quint16 port = Started(table);
        ASSERT_NE(port, 0) << given.address;
        EXPECT_EQ(ListeningAddresses(port), QStringList{QString::fromLatin1(given.address)});
    }
}

// As the gateway or systemd starts it: a failure to host is one line for the journal, and the end.
TEST(Table, AFailureToHostIsOneLineOfStandardErrorAndStatusOne)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    const struct
    {
        QStringList arguments;
        Session::Result result;
    } cases[] = {
        {{QStringLiteral("--port"), QString::number(taken.serverPort())},
         Session::Result::PortInUse},
        // Documentation's own address, which is nobody's.
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--listen"),
          QStringLiteral("192.0.2.1")},
         Session::Result::NetworkError},
        {{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--listen"),
          QStringLiteral("localhost")},
         Session::Result::NetworkError},
    };
    for (const auto& given : cases) {
        TableProcess table(given.arguments);
        ASSERT_TRUE(table.process.waitForFinished(Programs::PatienceMs));
        EXPECT_EQ(table.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(table.process.exitCode(), 1);
        EXPECT_EQ(table.process.readAllStandardError(),
                  "Velmar_Table: " + Session::ErrorText(given.result).toUtf8() + '\n');
        EXPECT_EQ(table.process.readAllStandardOutput(), QByteArray());
    }
}

TEST(Table, ABadCommandLineIsRefusedWithStatusTwoBeforeAnythingListens)
{
    const QStringList cases[] = {
        {QStringLiteral("--port"), QStringLiteral("65536")},
        {QStringLiteral("--port"), QStringLiteral("-1")},
        {QStringLiteral("--port"), QStringLiteral("many")},
        {QStringLiteral("--listen"), QStringLiteral(" ")},
        {QStringLiteral("--seats"), QStringLiteral("3")},
        {QStringLiteral("table")},
    };
    for (const QStringList& arguments : cases) {
        TableProcess table(arguments);
        ASSERT_TRUE(table.process.waitForFinished(Programs::PatienceMs));
        EXPECT_EQ(table.process.exitCode(), 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(table.process.readAllStandardError().startsWith("Velmar_Table: "));
        EXPECT_EQ(table.process.readAllStandardOutput(), QByteArray());
    }
}

TEST(Table, EndsWithStatusZeroWhenAskedToEnd)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        TableProcess table({QStringLiteral("--port"), QStringLiteral("0")});
        ASSERT_NE(Started(table), 0);
        ASSERT_EQ(::kill(pid_t(table.process.processId()), signal), 0);
        ASSERT_TRUE(table.process.waitForFinished(Programs::PatienceMs)) << signal;
        EXPECT_EQ(table.process.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(table.process.exitCode(), 0) << signal;
    }
}

// A host without a desktop installs none of it: the table server never loads it either.
TEST(Table, MapsQtCoreButNoQtGuiWidgetsOrNetwork)
{
    TableProcess table({QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_NE(Started(table), 0);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(table.process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6Core"));
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libQt6Network"})
        EXPECT_FALSE(mapped.contains(library)) << library;
}
