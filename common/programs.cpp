// SPDX-License-Identifier: GPL-3.0-or-later
#include "programs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace Programs {

namespace {

// The links "socket:[inode]" of the sockets that listen on port, whoever holds them, as the
// kernel's socket diagnostics list them: /proc/net/tcp would walk every socket of the machine,
// some ten milliseconds a read.
QStringList Listeners(quint16 port)
{
    QStringList sockets;
    // A failure here gives an empty list, which Listens reads as nobody listening.
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return sockets;
    // An IPv6 socket that also takes IPv4 connections is listed under AF_INET6 alone, so both
    // families are asked.
    for (const quint8 family : {AF_INET, AF_INET6}) {
        struct
        {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = family;
        ask.request.sdiag_protocol = IPPROTO_TCP;
        // A mask with one bit per TCP state: TCP_LISTEN is 10, so 1024 asks for listening sockets
        // alone. The port is matched below, on the replies.
        ask.request.idiag_states = 1U << TCP_LISTEN;
        if (send(diag, &ask, sizeof ask, 0) != qint64(sizeof ask))
            continue;
        // The dump can take several reads, each with several messages, and closes with NLMSG_DONE.
        // A failed read ends it too and keeps what was found so far.
        for (bool done = false; !done;) {
            alignas(nlmsghdr) char answer[16384];
            auto left = recv(diag, answer, sizeof answer, 0);
            done = left <= 0;
            for (auto* part = reinterpret_cast<nlmsghdr*>(answer); !done && NLMSG_OK(part, left);
                 part = NLMSG_NEXT(part, left)) {
                done = part->nlmsg_type == NLMSG_DONE || part->nlmsg_type == NLMSG_ERROR;
                const auto* listener = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
                // done is tested first, since the closing message carries no socket entry. The
                // port arrives in network byte order, hence ntohs.
                if (!done && ntohs(listener->id.idiag_sport) == port)
                    sockets.append(QStringLiteral("socket:[%1]").arg(listener->idiag_inode));
            }
        }
    }
    close(diag);
    return sockets;
}

} // namespace

bool PortIsFree(quint16 port)
{
    // The destructor closes the probe, so the port is free again on return and another process can
    // still take it.
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

bool AwaitPortFree(quint16 port)
{
    for (int waited = 0; waited < PatienceMs; waited += PollMs) {
        if (PortIsFree(port))
            return true;
        QThread::msleep(PollMs);
    }
    return false;
}

bool Accepts(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    constexpr int LoopbackMs = 1000; // loopback answers at once, or refuses
    return probe.waitForConnected(LoopbackMs);
}

bool Listens(qint64 pid, quint16 port)
{
    const QStringList listeners = Listeners(port);
    if (listeners.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // The target of a socket's link is no path that exists, so QDir counts the link as a system
    // entry; without QDir::System it would be left out.
    const QFileInfoList links = fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(links.begin(), links.end(), [&](const QFileInfo& fd) {
        // Qt makes the target absolute, as in /proc/7/fd/socket:[123]; the part after the last
        // slash is the form Listeners returns.
        return listeners.contains(fd.symLinkTarget().section(u'/', -1));
    });
}

bool HasDisplay()
{
    // A variable that is set but empty counts as unset.
    return std::any_of(std::begin(DisplayVariables), std::end(DisplayVariables),
                       [](const char* name) { return !qEnvironmentVariableIsEmpty(name); });
}

QProcessEnvironment WithoutDisplay(QProcessEnvironment environment)
{
    for (const char* name : DisplayVariables)
        environment.remove(QString::fromLatin1(name));
    return environment;
}

QString Locate(const QString& program, const QString& folder)
{
    const QDir here(QCoreApplication::applicationDirPath());
    // Tried in order, the first executable wins: run from build/client with folder "server", the
    // second path lies in build/client/../server.
    for (const QString& path :
         {here.filePath(program), here.filePath(QStringLiteral("../%1/%2").arg(folder, program))}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QStandardPaths::findExecutable(program);
}

Ready AwaitListening(QProcess& process, quint16 port)
{
    for (int waited = 0; waited < PatienceMs; waited += PollMs) {
        // Looked at before the pid is used: an ended process has the id 0, which names no folder
        // in /proc.
        if (process.state() == QProcess::NotRunning)
            return Ready::Ended;
        if (Listens(process.processId(), port))
            return Ready::Listening;
        // Notices the end at once, where a plain sleep would not.
        process.waitForFinished(PollMs);
    }
    return Ready::TimedOut;
}

void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(StopMs)) {
        process.kill();
        // SIGKILL takes effect a moment later, so this waits for the end to be noticed; both waits
        // together take at most 10 seconds.
        process.waitForFinished(StopMs);
    }
}

} // namespace Programs
