// SPDX-License-Identifier: GPL-3.0-or-later
// Velmar_Bot: the computer as a player on a Velmar server, or with --solo a whole game against it
// on this machine.
#include "bot.h"
#include "commandline.h"
#include "constants.h"
#include "programs.h"
#include "solo.h"
#include "termination.h"
#include "translations.h"
#include "velmar_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

namespace {

// Runs either a bot that joins a server or a Solo that sets up a whole game, both under one Qt
// event loop. The raw arguments are searched for --solo first, because it decides which
// application object is made, and the full parse comes after that object exists. Bot and Solo both
// report through finished, whose status is handed to the event loop and becomes the exit status.
// However the loop ends, main then stops the game or leaves the session.
struct Options
{
    Bot::Settings settings;
    bool solo = false;
};

Options Parse()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays Tic-Tac-Toe against whoever joins the same Velmar server."));
    const QCommandLineOption host = CommandLine::ServerOption(QStringLiteral("host"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("The name it plays as."),
                                  QStringLiteral("NAME"), QStringLiteral("Computer"));
    const QCommandLineOption level(QStringLiteral("level"),
                                   QStringLiteral("How well it plays: easy, medium or perfect."),
                                   QStringLiteral("LEVEL"), QStringLiteral("perfect"));
    const QCommandLineOption delay(
        QStringLiteral("delay"),
        QStringLiteral("Milliseconds it waits before each move, so that its moves can be seen "
                       "coming (0 for none)."),
        QStringLiteral("MS"), QStringLiteral("500"));
    const QCommandLineOption solo(
        QStringLiteral("solo"),
        QStringLiteral("Play against it on this machine: starts a server of its own and a "
                       "client window, and ends both when the window closes."));
    parser.addOptions({host, name, level, delay, solo});
    CommandLine::Parse(parser);
    using CommandLine::Refuse;

    Options options;
    options.solo = parser.isSet(solo);
    options.settings.host = CommandLine::Host(parser, host);
    options.settings.name = parser.value(name);
    // isSet is true only for a host given on the command line, so the default alone does not clash
    // with --solo.
    if (options.solo && parser.isSet(host))
        Refuse(parser, QStringLiteral("--solo plays on a server of its own: --host does not go "
                                      "with it"));
    const std::optional<Levels::Level> chosen = Levels::FromName(parser.value(level));
    // The level is dereferenced just below, so Refuse must not return from here.
    if (!chosen)
        Refuse(parser, QStringLiteral("--level must be easy, medium or perfect, not '%1'")
                           .arg(parser.value(level)));
    options.settings.level = *chosen;
    // 86 400 000 ms, well within the int that delayMs and the bot's timer take.
    constexpr int DayMs = 24 * 60 * 60 * 1000;
    options.settings.delayMs =
        CommandLine::Number(parser, delay, 0, DayMs, QStringLiteral("a number of milliseconds"));
    return options;
}

// With --solo a window may have to say why nothing started; without, nothing is ever shown.
std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv, bool solo)
{
    // The plain bot needs no display, and this kind of application does not look for one.
    if (!solo)
        return std::make_unique<QCoreApplication>(argc, argv);
    // Qt keeps the reference to argc and the argv pointer, so both must be main's own and outlive
    // the application.
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/velmar.svg")));
    // Wayland desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmar.Bot"));
    return app;
}

} // namespace

int main(int argc, char** argv)
{
    // Which application it takes is known before the options are read in full.
    const bool wantsSolo = std::any_of(argv + 1, argv + argc, [](const char* argument) {
        return qstrcmp(argument, "--solo") == 0;
    });
    // Asked before the application is made: a QApplication that finds no display aborts the
    // process, and this message would never be seen.
    if (wantsSolo && !Programs::HasDisplay()) {
        std::cerr << "Velmar_Bot: --solo shows the game in a window, and there is no display "
                     "here; join a server with Velmar_Bot --host HOST instead\n";
        return 1;
    }
    const auto app = MakeApplication(argc, argv, wantsSolo);
    InstallQtTranslations();
    // Name and version are set before the options are read, since Qt's parser takes them from the
    // application for its help and version texts.
    QCoreApplication::setApplicationName(QStringLiteral("Velmar_Bot"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMAR_VERSION));
    const Options options = Parse();

    // Declared after app and so destroyed before it: the timers, sockets and processes inside go
    // while the application object still exists. Only one of the two is ever set.
    std::unique_ptr<Bot> bot;
    std::unique_ptr<Solo> solo;
    if (options.solo) {
        solo = std::make_unique<Solo>(options.settings);
        QObject::connect(solo.get(), &Solo::finished,
                         [](int code) { QCoreApplication::exit(code); });
        // The event loop is not running yet, so a failure here is returned directly instead of
        // going through exit.
        if (!solo->start())
            return 1;
    } else {
        bot = std::make_unique<Bot>(options.settings);
        QObject::connect(bot.get(), &Bot::finished, [](const QString& why, int code) {
            std::cerr << "Velmar_Bot: " << why.toStdString() << '\n';
            QCoreApplication::exit(code);
        });
        bot->start(Velmar::Port);
    }
    // SIGINT or SIGTERM: leave the session, end what it started, and exit 0.
    OnTermination([] { QCoreApplication::exit(0); });
    // Blocks until something calls exit or quit; the handlers set up above run inside this call.
    const int status = QCoreApplication::exec();
    // Done here so that a signal, which only ends the loop, also ends the server and the client.
    // After a game that ended by itself Solo has already stopped once, so stop must bear being
    // called again.
    if (solo)
        solo->stop();
    if (bot)
        bot->leave();
    return status;
}
