// SPDX-License-Identifier: GPL-3.0-or-later
#include "errorbox.h"

#include "frmMain.h"

#include <QMessageBox>

// Lets a caller test a result in one line: success passes silently, a failure waits until the box
// is closed.
bool CheckResult(Session::Result result, const QString& procedure)
{
    if (result == Session::Result::Ok)
        return true;
    QMessageBox::critical(frmMain::instance(), procedure, Session::ErrorText(result));
    return false;
}
