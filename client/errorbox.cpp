#include "errorbox.h"

#include "frmMain.h"

#include <QMessageBox>

#include <cstdlib>

void CheckResult(Session::Result result, const QString& procedure)
{
    if (result == Session::Result::Ok)
        return;
    QMessageBox::critical(frmMain::instance(), procedure, Session::ErrorText(result));
    std::exit(EXIT_FAILURE);
}
