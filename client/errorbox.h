// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "results.h"

#include <QString>

// On a failure: the error box titled after the procedure that failed. Returns false then: the
// caller goes no further, and the program ends with a failure status.
bool CheckResult(Session::Result result, const QString& procedure);
