#pragma once

#include <QLocale>
#include <QString>

class QWidget;

namespace zorvel::studio {

// The languages the studio speaks: Russian under a Russian locale, English
// under any other.
enum class Language { English, Russian };

Language LanguageOf(const QLocale& locale);

// Installs the studio's translation for the locale, and Qt's own for its
// standard dialogs when the system has it, replacing those installed before.
// Returns the language now spoken.
Language InstallTranslations(const QLocale& locale);
Language CurrentLanguage();

// The help page in the language spoken, as a resource URL.
QString HelpPageUrl(Language language);

// Shows the help page of the language spoken in a window of its own.
void ShowHelp(QWidget* parent);

}  // namespace zorvel::studio
