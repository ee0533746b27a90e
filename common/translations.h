// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>

// Qt's own texts (the buttons of boxes and prompts) in the language of locale, when Debian's Qt
// translations are installed; the programs' own texts stay as they are. False when none was found.
bool InstallQtTranslations(const QLocale& locale = QLocale());
