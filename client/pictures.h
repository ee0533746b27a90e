// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>

// The symbols' pictures, 50 x 50 pixels in one blue on white, drawn at the given device pixel
// ratio so that they stay crisp on high-DPI screens.
QPixmap RingPicture(qreal devicePixelRatio);
QPixmap CrossPicture(qreal devicePixelRatio);
