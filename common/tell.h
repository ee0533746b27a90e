// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;

// Whether a person can see a box on this platform: offscreen and minimal draw for nobody.
bool BoxesCanBeSeen(const QString& platform);

// Tells the person at the machine of a failure: the error box, titled title, over parent, where a
// box can be seen; else one line "<program>: <text>" on standard error, for the terminal or the
// journal that started the program. Returns once it has been told: after the box is closed.
void Tell(QWidget* parent, const QString& title, const QString& text);
