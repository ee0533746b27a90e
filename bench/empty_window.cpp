// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for memory and start-up: a Qt Widgets program that does nothing but show one
// window, the way the server shows its own before it hosts. It prints "shown" once the window is
// up and then waits to be ended.
#include <QApplication>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.show();
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    return app.exec();
}
