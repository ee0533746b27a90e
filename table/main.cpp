// SPDX-License-Identifier: GPL-3.0-or-later
// Velmar_Table: one Velmar game's server without a window, for a host without a desktop and for
// each of the gateway's tables. It says the port it listens on as one line of standard output.
#include "commandline.h"
#include "constants.h"
#include "mdlDirectPlay.h"
#include "session_server.h"
#include "table.h"
#include "termination.h"
#include "velmar_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdlib>
#include <iostream>

namespace {

struct Options
{
    quint16 port = Velmar::Port;
    QString listenAddress; // empty: every address
};

Options Parse()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Hosts one Velmar game without a window; says the port it listens on."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("The port to listen on; 0 for any free one."),
                                  QStringLiteral("N"), QString::number(Velmar::Port));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The one IPv4 or IPv6 address to listen on; every address unless given."),
        QStringLiteral("ADDRESS"));
    parser.addOptions({port, listen});
    CommandLine::Parse(parser);

    Options options;
    options.port =
        quint16(CommandLine::Number(parser, port, 0, 65535, QStringLiteral("a port number")));
    if (parser.isSet(listen))
        options.listenAddress = CommandLine::Host(parser, listen);
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmar_Table"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMAR_VERSION));
    const Options options = Parse();
    // Asked to end, it closes the session and ends with 0, as the server's window does on close.
    OnTermination([] { QCoreApplication::exit(0); });
    Table table;
    const Session::Result hosted = table.Load(options.port, options.listenAddress);
    if (hosted != Session::Result::Ok) {
        CommandLine::Complain(Session::ErrorText(hosted));
        return EXIT_FAILURE;
    }
    // Whoever started it on any free port learns which: one line, at once.
    std::cout << mdlDirectPlay::ServerObject->Port() << std::endl;
    const int status = QCoreApplication::exec();
    // However the run ended, the session goes while the application that drives it still stands.
    mdlDirectPlay::CloseServer();
    return status;
}
