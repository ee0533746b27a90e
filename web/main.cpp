// SPDX-License-Identifier: GPL-3.0-or-later
// Velmar_Web: lets any browser join a Velmar game. It serves the page on port 4080 and makes each
// browser that opens it one player on the Velmar server.
#include "commandline.h"
#include "gateway.h"
#include "invite.h"
#include "programs.h"
#include "velmar_version.h"

#include <QCoreApplication>
#include <QNetworkInterface>

#include <algorithm>
#include <iostream>

#include <unistd.h>

namespace {

// A DNS name as a proxy's public name is written: letters, digits, dots, hyphens.
bool IsHostName(const QString& name)
{
    // An empty name fails here, since all_of alone would pass it.
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        // The bound of 0x80 keeps out letters of other scripts, which isLetterOrNumber takes as
        // well. A colon is not in the set, so a name given with a port is refused: requests are
        // matched by their host part alone, which never has one.
        return (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'.' || c == u'-' || c == u'_';
    });
}

// Builds the gateway's settings from the command line. The port comes back through the parameter,
// as Gateway::listen takes it apart from the settings.
Gateway::Settings Parse(quint16& port)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves a page with which any browser joins a Velmar server as a player."));
    const QCommandLineOption server = CommandLine::ServerOption(QStringLiteral("server"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("The port that the page is served on."),
                                        QStringLiteral("N"), QString::number(Velmar::WebPort));
    const QCommandLineOption allowHost(
        QStringList{QStringLiteral("allow-host")},
        QStringLiteral(
            "A name besides this machine's own that browsers may reach the page by, such "
            "as a reverse proxy's; may be given more than once."),
        QStringLiteral("NAME"));
    // The default is read from a fresh Settings, so that the help and the gateway cannot disagree:
    // 120'000 ms is shown as 120.
    const QCommandLineOption hold(
        QStringLiteral("hold"),
        QStringLiteral("How long a player's seat waits for a browser that dropped to come back; 0 "
                       "for not at all."),
        QStringLiteral("SECONDS"), QString::number(Gateway::Settings{}.holdMs / 1000));
    const QCommandLineOption silence(
        QStringLiteral("silence"),
        QStringLiteral("How long a browser may be silent before it counts as dropped; it is "
                       "pinged four times in that time."),
        QStringLiteral("SECONDS"), QString::number(Browser::Limits{}.silenceMs / 1000));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"),
        QStringLiteral("Note no joins, leaves, returns, refusals or lost sessions on standard "
                       "error."));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The address the page is served on, such as 127.0.0.1 behind a reverse "
                       "proxy on this machine; every address unless given."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption tables(
        QStringLiteral("tables"),
        QStringLiteral("Seat each pair at a table of its own, up to N games at once, each on a "
                       "table server that it starts itself; instead of --server."),
        QStringLiteral("N"));
    parser.addOptions({server, portOption, allowHost, hold, silence, quiet, listen, tables});
    CommandLine::Parse(parser);
    Gateway::Settings settings;
    settings.serverHost = CommandLine::Host(parser, server);
    if (parser.isSet(tables)) {
        // isSet is true only for an option that was really given, so the default of --server does
        // not clash with --tables.
        if (parser.isSet(server))
            CommandLine::Refuse(parser, QStringLiteral("--tables starts its own table servers: "
                                                       "--server does not go with it"));
        // The range starts at 1 because main takes a count above 0 as tables mode.
        settings.tables.count =
            CommandLine::Number(parser, tables, 1, 65536, QStringLiteral("a number of tables"));
    }
    if (parser.isSet(listen)) {
        // QHostAddress reads only numeric addresses and looks up no names, so a host name ends up
        // null and is refused below.
        settings.listen = QHostAddress(parser.value(listen));
        if (settings.listen.isNull())
            CommandLine::Refuse(parser, QStringLiteral("--listen needs an IPv4 or IPv6 address, "
                                                       "not '%1'")
                                            .arg(parser.value(listen)));
    }
    // The upper bound of 65535 is what lets the cast to quint16 lose nothing.
    port =
        quint16(CommandLine::Number(parser, portOption, 1, 65535, QStringLiteral("a port number")));
    settings.allowedHosts = parser.values(allowHost);
    for (const QString& name : settings.allowedHosts) {
        if (!IsHostName(name))
            CommandLine::Refuse(
                parser, QStringLiteral("--allow-host needs a host name, not '%1'").arg(name));
    }
    // In seconds. A day is 86'400 s, or 86'400'000 ms, which still fits an int after the
    // multiplication by 1000 below; a limit of 25 days would not.
    constexpr int Day = 24 * 60 * 60;
    settings.holdMs =
        1000 * CommandLine::Number(parser, hold, 0, Day, QStringLiteral("a number of seconds"));
    // Unlike --hold, this may not be 0: the ping interval is derived from it.
    settings.browser.silenceMs =
        1000 * CommandLine::Number(parser, silence, 1, Day, QStringLiteral("a number of seconds"));
    // Has to follow the line that sets silenceMs. The least silence, 1 s, gives a ping every 250
    // ms. The help text of --silence promises these four pings, so change both together.
    settings.browser.pingMs = settings.browser.silenceMs / 4;
    if (parser.isSet(quiet))
        settings.journal = nullptr;
    return settings;
}

// Where a browser on the network finds the page, and in a terminal the same as a code for a
// phone to scan.
void SayWhereToGo(quint16 port, const QHostAddress& listened)
{
    // Output sent to a file or a pipe gets the plain addresses only, without the colour sequences
    // and block characters of the codes.
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    std::cout << "Velmar_Web: open one of these in a browser on the same network:\n";
    const QList<QHostAddress> addresses = listened == QHostAddress::Any
                                              ? QNetworkInterface::allAddresses()
                                              : QList<QHostAddress>{listened};
    for (const QHostAddress& address : addresses) {
        // With --listen on a loopback address nothing is left to list, and only the last line is
        // printed.
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        // An IPv6 address is bracketed in a URL, or its colons would run into the one before the
        // port.
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
        const QString page = QStringLiteral("http://%1:%2/").arg(host).arg(port);
        std::cout << "  " << page.toStdString() << '\n';
        if (terminal)
            std::cout << Invite::Terminal(page.toUtf8()).toStdString();
    }
    // endl flushes, as the event loop starts next and buffered text could otherwise stay unseen
    // while the gateway runs.
    std::cout << "  (on this machine: http://localhost:" << port << "/)" << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Name and version are set before Parse, because QCommandLineParser takes them from the
    // application for its help and version texts.
    QCoreApplication::setApplicationName(QStringLiteral("Velmar_Web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMAR_VERSION));
    quint16 port = 0;
    Gateway::Settings settings = Parse(port);
    if (settings.tables.count > 0) {
        settings.tables.program =
            Programs::Locate(QStringLiteral("Velmar_Table"), QStringLiteral("table"));
        // Checked before the gateway exists, so a missing table program ends the start with status
        // 1 and no port is opened.
        if (settings.tables.program.isEmpty()) {
            std::cerr << "Velmar_Web: --tables needs Velmar_Table, which is not installed here "
                         "(Debian: velmar-table)\n";
            return 1;
        }
    }
    // Declared after app, so it is destroyed first, while the application object its sockets rely
    // on is still there.
    Gateway gateway(settings);
    // Parse asks for a port from 1 up, so a 0 from listen can only mean failure.
    if (gateway.listen(port) == 0) {
        std::cerr << "Velmar_Web: port " << port
                  << " is already in use by another program, or --listen names none of this "
                     "machine's addresses; stop it, or choose another port with --port\n";
        return 1;
    }
    // Only once listening has succeeded, so that no address is shown that nobody answers on.
    SayWhereToGo(port, settings.listen);
    return QCoreApplication::exec();
}
