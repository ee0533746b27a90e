#pragma once

#include "results.h"

// On a failure: the error box titled after the procedure that failed, then the program ends at
// once with a failure status, skipping its shutdown.
void CheckResult(Session::Result result, const QString& procedure);
