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
    // parse() only records an error, where process() would print it and exit with status 1; that
    // leaves the wording and the status to Refuse. It runs before the help test, so an unknown
    // option beside --help is still refused.
    if (!parser.parse(QCoreApplication::arguments()))
        Refuse(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // Stray arguments are no error to parse(), so they are looked for here.
    if (!parser.positionalArguments().isEmpty())
        Refuse(parser, QStringLiteral("unexpected argument '%1'")
                           .arg(parser.positionalArguments().constFirst()));
}

void Refuse(const QCommandLineParser& parser, const QString& why)
{
    Complain(why);
    std::cerr << '\n' << parser.helpText().toStdString();
    std::exit(2);
}

void Complain(const QString& text)
{
    std::cerr << QCoreApplication::applicationName().toStdString() << ": " << text.toStdString()
              << '\n';
}

QCommandLineOption ServerOption(const QString& name)
{
    return {name, QStringLiteral("The Velmar server: a name or an address."),
            QStringLiteral("HOST"), QStringLiteral("127.0.0.1")};
}

QString Host(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    QString host = parser.value(option);
    // Trimmed for the test alone: the host goes back as typed. An empty value given outright lands
    // here, since the default stands in only for an absent option.
    if (host.trimmed().isEmpty())
        Refuse(parser,
               QStringLiteral("--%1 needs a name or an address").arg(option.names().constFirst()));
    return host;
}

int Number(const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high,
           const QString& what)
{
    bool isNumber = false;
    const QString given = parser.value(option);
    const int number = given.toInt(&isNumber);
    // toInt() clears isNumber for empty text, trailing letters and values beyond int. The typed
    // text is filled in last, so a %3 inside it is not taken for a placeholder.
    if (!isNumber || number < low || number > high)
        Refuse(parser, QStringLiteral("--%1 must be %2 from %3 to %4, not '%5'")
                           .arg(option.names().constFirst(), what)
                           .arg(low)
                           .arg(high)
                           .arg(given));
    return number;
}

} // namespace CommandLine
