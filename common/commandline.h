// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineParser>
#include <QString>

// The command line of the programs without a window: --help, --version, and a bad option or
// value named on one line of standard error, then the usage, with exit status 2.
namespace CommandLine {

// Parses the application's arguments with the options given to parser; answers --help and
// --version, and refuses anything it does not know, each ending the program.
void Parse(QCommandLineParser& parser);
[[noreturn]] void Refuse(const QCommandLineParser& parser, const QString& why);
// One line "<program>: <text>" on standard error: how a program that shows no box tells a failure,
// for the terminal or the journal that started it.
void Complain(const QString& text);
// The option that names the Velmar server to join: a name or an address, this machine unless
// given.
QCommandLineOption ServerOption(const QString& name);
// The value of option, a host's name or address, or the program ends naming the option.
QString Host(const QCommandLineParser& parser, const QCommandLineOption& option);
// The value of option, a whole number from low to high, what it counts in words ("a number of
// seconds"), or the program ends naming the option.
int Number(const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high,
           const QString& what);

} // namespace CommandLine
