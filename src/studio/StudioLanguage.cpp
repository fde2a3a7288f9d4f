/*
 * Picks the studio's language from a locale, installs the matching translators into the
 * application and opens the help page in that language. A single process-wide record owns the
 * installed translators and remembers the language. InstallTranslations first removes and destroys
 * whatever it installed before, then installs the studio's Russian translation from the resources
 * and, when found, Qt's own translation. CurrentLanguage, HelpPageUrl and ShowHelp read that
 * record, so they report English until InstallTranslations has installed Russian. StudioTranslator
 * removes the namespace prefix from lookup contexts, so namespaced class names find their texts.
 */
#include "studio/StudioLanguage.h"

#include <memory>

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QLibraryInfo>
#include <QTranslator>

namespace zorvel::studio {

namespace {

// lupdate's parser does not read nested namespace definitions
// (namespace zorvel::studio), so the translation file names the window's
// classes without their namespace; they are looked up the same way.
class StudioTranslator : public QTranslator {
public:
    // Strips a leading "zorvel::studio::" from the context before the lookup, so
    // "zorvel::studio::StudioWindow" is looked up as "StudioWindow". A null context is looked up
    // as an empty one, and contexts without the prefix pass through unchanged.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        const QByteArray prefix = QByteArrayLiteral("zorvel::studio::");
        QByteArray name(context ? context : "");
        if (name.startsWith(prefix)) name = name.mid(prefix.size());
        return QTranslator::translate(name.constData(), sourceText, disambiguation, n);
    }
};

// Owns the installed translators. Each one must be removed from the application before its pointer
// is reset.
struct Installed {
    std::unique_ptr<QTranslator> studio;
    std::unique_ptr<QTranslator> qt;
    Language language = Language::English;
};

// A function-local static, built on the first call and shared by every caller.
Installed& Current()
{
    static Installed installed;
    return installed;
}

}  // namespace

Language LanguageOf(const QLocale& locale)
{
    return locale.language() == QLocale::Russian ? Language::Russian : Language::English;
}

Language InstallTranslations(const QLocale& locale)
{
    Installed& installed = Current();
    // Each translator is removed from the application before it is deleted, so the application
    // never keeps a pointer to a destroyed translator.
    for (std::unique_ptr<QTranslator>* translator : {&installed.studio, &installed.qt})
        if (*translator) {
            QCoreApplication::removeTranslator(translator->get());
            translator->reset();
        }
    // English is recorded before any load, so a non-Russian locale or a failed load reports
    // English.
    installed.language = Language::English;
    if (LanguageOf(locale) != Language::Russian) return installed.language;

    auto studio = std::make_unique<StudioTranslator>();
    // When the studio's file does not load, Qt's translation is not tried either, and nothing
    // stays installed.
    if (!studio->load(QStringLiteral(":/i18n/zorvel-studio_ru.qm"))) return installed.language;
    QCoreApplication::installTranslator(studio.get());
    installed.studio = std::move(studio);
    installed.language = Language::Russian;
    // Qt's own texts (the standard buttons), from the system's Qt translations.
    auto qt = std::make_unique<QTranslator>();
    // Tries qtbase files named for the locale in Qt's translations folder. A miss keeps Russian
    // with only the studio's texts.
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        installed.qt = std::move(qt);
    }
    return installed.language;
}

Language CurrentLanguage() { return Current().language; }

QString HelpPageUrl(Language language)
{
    return language == Language::Russian ? QStringLiteral("qrc:/help/ru.html") : QStringLiteral("qrc:/help/en.html");
}

void ShowHelp(QWidget* parent)
{
    // The dialog is non-modal and deletes itself when closed, so each call makes a fresh one.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("helpDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QCoreApplication::translate("StudioWindow", "Zorvel Studio help"));
    auto* column = new QVBoxLayout(dialog);
    auto* browser = new QTextBrowser(dialog);
    browser->setObjectName(QStringLiteral("helpBrowser"));
    browser->setAccessibleName(QCoreApplication::translate("StudioWindow", "Help"));
    browser->setOpenExternalLinks(true);
    // The page is chosen from the language at the time the dialog opens.
    browser->setSource(QUrl(HelpPageUrl(CurrentLanguage())));
    column->addWidget(browser);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button carries the reject role, so its rejected signal is the one that closes the
    // dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    column->addWidget(buttons);
    dialog->resize(640, 600);
    dialog->show();
}

}  // namespace zorvel::studio
