// SPDX-License-Identifier: GPL-3.0-or-later
#include "tell.h"

#include "commandline.h"

#include <QApplication>
#include <QMessageBox>

bool BoxesCanBeSeen(const QString& platform)
{
    return platform != u"offscreen" && platform != u"minimal";
}

void Tell(QWidget* parent, const QString& title, const QString& text)
{
    // A box nobody can see would wait for ever for somebody to close it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        BoxesCanBeSeen(QGuiApplication::platformName()))
        QMessageBox::critical(parent, title, text);
    else
        CommandLine::Complain(text);
}
