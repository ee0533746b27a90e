#include "frmMain.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Wayland desktops find the menu entry, and with it the icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmar.Server"));
    frmMain window;
    if (!window.Load())
        return EXIT_FAILURE;
    return app.exec();
}
