// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the SVG icon to a square PNG of the given side, for the icon theme's bitmap sizes. The
// SVG is drawn at that size, never scaled as a bitmap.
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ICON.svg SIDE OUT.png\n", argv[0]);
        return EXIT_FAILURE;
    }
    const int side = std::atoi(argv[2]);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "%s: %s\n", argv[0], qPrintable(reader.errorString()));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
