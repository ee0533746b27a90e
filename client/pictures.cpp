// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"

#include <QPainter>

namespace {

// Paints the two symbols. Each picture starts as a white Canvas, gets its stroke from PreparePen
// and is drawn in coordinates from 0 to Side, whatever the pixel ratio.
constexpr int Side = 50;
const QColor SymbolBlue(99, 148, 247);

QPixmap Canvas(qreal devicePixelRatio)
{
    // At ratio 2 this holds 100 x 100 device pixels, while the painter still counts 50 x 50.
    QPixmap picture(QSize(Side, Side) * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::white);
    return picture;
}

void PreparePen(QPainter& painter, qreal width)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SymbolBlue, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
}

} // namespace

QPixmap RingPicture(qreal devicePixelRatio)
{
    QPixmap picture = Canvas(devicePixelRatio);
    QPainter painter(&picture);
    PreparePen(painter, 6);
    // Slanted like a ring drawn by hand.
    painter.translate(Side / 2.0, Side / 2.0);
    painter.rotate(-25);
    // Centred on the moved origin: 19 plus half the pen is 22, inside the 25 to the edge.
    painter.drawEllipse(QRectF(-19, -15, 38, 30));
    return picture;
}

QPixmap CrossPicture(qreal devicePixelRatio)
{
    QPixmap picture = Canvas(devicePixelRatio);
    QPainter painter(&picture);
    PreparePen(painter, 7);
    painter.drawLine(QPointF(11, 11), QPointF(39, 39));
    painter.drawLine(QPointF(39, 11), QPointF(11, 39));
    return picture;
}
