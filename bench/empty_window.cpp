// SPDX-License-Identifier: GPL-3.0-or-later
// The yardsticks for memory and start-up: a Qt Widgets program that does nothing but show one
// window, the way the server shows its own before it hosts; with "label", the window is a label
// showing the server's text, so that it pays for the fonts as the server does. It prints "shown"
// once the window is up and then waits to be ended.
// Usage: bench_empty_window [label]
#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool label = argc > 1 && std::strcmp(argv[argc - 1], "label") == 0;
    const auto window = label ? std::make_unique<QLabel>(QStringLiteral("Uptime: 00:00:00"))
                              : std::make_unique<QWidget>();
    window->show();
    QCoreApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    return app.exec();
}
