// SPDX-License-Identifier: GPL-3.0-or-later
#include "translations.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Debian's qt6-translations-l10n, which the tests install, holds German.
TEST(Translations, QtsOwnButtonsSpeakTheLanguageOfTheLocale)
{
    ASSERT_TRUE(InstallQtTranslations(QLocale(QLocale::German)));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(InstallQtTranslations(QLocale(QLocale::Swahili)));
}

} // namespace
