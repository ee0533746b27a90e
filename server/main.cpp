#include "frmMain.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    frmMain window;
    if (!window.Load())
        return EXIT_FAILURE;
    return app.exec();
}
