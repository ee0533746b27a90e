// SPDX-License-Identifier: GPL-3.0-or-later
#include "told.h"

#include <QApplication>
#include <QTemporaryFile>
#include <QWidget>

#include <iostream>

#include <unistd.h>

// Captures standard error in a temporary file while run executes, and notes and closes modal
// boxes. Flushing std::cerr before each switch keeps earlier output out of the file and the output
// of run in it.
QByteArray StandardErrorOf(const std::function<void()>& run)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    std::cerr.flush();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(int(file.handle()), STDERR_FILENO);
    run();
    std::cerr.flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    file.seek(0);
    return file.readAll();
}

BoxWatch::BoxWatch()
    : watch_([this](QWidget& box) {
          seen_ = true;
          box.close();
      })
{}
