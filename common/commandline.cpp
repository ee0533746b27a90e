// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>

namespace CommandLine {

void Parse(QCommandLineParser& parser)
{
    parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments()))
        Refuse(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        Refuse(parser, QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));
}

void Refuse(const QCommandLineParser& parser, const QString& why)
{
    std::cerr << QCoreApplication::applicationName().toStdString() << ": " << why.toStdString()
              << "\n\n"
              << parser.helpText().toStdString();
    std::exit(2);
}

} // namespace CommandLine
