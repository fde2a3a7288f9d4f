// Zorvel Studio speaks Russian under a Russian locale and English otherwise;
// its help page follows.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTextBrowser>

#include "studio/StudioFixture.h"
#include "studio/StudioLanguage.h"

namespace zorvel::testing {
namespace {

using studio::Language;

class StudioLanguage : public StudioFixture {
protected:
    // Reinstalls English on teardown so that tests run after this one, which expect English texts,
    // are not left with Russian.
    ~StudioLanguage() override { studio::InstallTranslations(QLocale(QLocale::English)); }

    // Menu titles in menu-bar order, including their '&' mnemonic markers, which the expected
    // lists spell out.
    QStringList MenuTitles()
    {
        QStringList titles;
        for (QAction* action : window->menuBar()->actions()) titles << action->text();
        return titles;
    }

    // Opens the help page and returns its plain text, or an empty string after a failed
    // expectation when no browser is found; the dialog is deleted so that a later call's findChild
    // sees only the new one.
    std::string HelpText()
    {
        Trigger("helpAction");
        auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("helpBrowser"));
        EXPECT_NE(browser, nullptr);
        const std::string text = browser ? browser->toPlainText().toStdString() : "";
        if (auto* dialog = window->findChild<QDialog*>(QStringLiteral("helpDialog"))) delete dialog;
        return text;
    }
};

TEST_F(StudioLanguage, ARussianLocaleGetsTheRussianWindowAndHelp)
{
    ASSERT_EQ(studio::InstallTranslations(QLocale(QLocale::Russian, QLocale::Russia)), Language::Russian);
    // The window is rebuilt after the language changes so its texts are taken from the
    // translations just installed.
    window.reset();
    Make();
    EXPECT_EQ(MenuTitles(), (QStringList{"&Файл", "&Правка", "&Вид", "&Справка"}));
    EXPECT_EQ(Control<QPushButton>("cancelButton")->text(), "Отмена");
    EXPECT_EQ(Control<QAction>("openAction")->text(), "&Открыть...");
    EXPECT_EQ(Control<QAction>("batchAction")->text(), "&Пакетная обработка...");
    EXPECT_EQ(Control<QComboBox>("viewBox")->itemText(0), "Анаглиф");
    EXPECT_EQ(Control<QComboBox>("glassesBox")->itemText(0), "Красно-голубые");
    // A text with a number in it, after opening a pair.
    Open({dir / "l.bmp", dir / "r.bmp"});
    // Checks that the number is placed inside the translated pattern, not only that fixed labels
    // are translated.
    EXPECT_NE(Control<QLabel>("pairLabel")->text().indexOf("40 x 30 пикселей"), -1);
    EXPECT_NE(HelpText().find("Справка Zorvel Studio"), std::string::npos);

    // Any other locale: English.
    EXPECT_EQ(studio::InstallTranslations(QLocale(QLocale::German, QLocale::Germany)), Language::English);
    window.reset();
    Make();
    EXPECT_EQ(MenuTitles(), (QStringList{"&File", "&Edit", "&View", "He&lp"}));
    EXPECT_EQ(Control<QPushButton>("cancelButton")->text(), "Cancel");
    EXPECT_NE(HelpText().find("Zorvel Studio help"), std::string::npos);
}

}  // namespace
}  // namespace zorvel::testing
