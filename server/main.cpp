// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmMain.h"
#include "mdlDirectPlay.h"
#include "translations.h"

#include <QApplication>
#include <QIcon>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Qt's own event dispatcher goes from a wake-up to the socket's handler in fewer steps than
    // glib's, and nothing in the server needs glib's loop.
    qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    InstallQtTranslations();
    // Every window and box of the program shows the face.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/velmar.svg")));
    // Wayland desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmar.Server"));
    frmMain window;
    const int status = window.Load() ? app.exec() : EXIT_FAILURE;
    // However the run ended, the session goes while the application that drives it still stands.
    mdlDirectPlay::CloseServer();
    return status;
}
