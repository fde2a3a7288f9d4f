// Zorvel Studio's keyboard access: every Alt+letter of the window (menu bar,
// labels of controls, buttons and check boxes) belongs to one control only.
// With two, Qt moves the focus between them instead of acting, so Alt+W
// would never tick "Auto window" when "Swap the views" also used W (checked in
// each language the window speaks). And every control the keyboard reaches
// has a name for a screen reader.

#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "studio/StudioLanguage.h"
#include "studio/StudioWindow.h"

namespace zorvel::testing {
namespace {

void ExpectOneControlForEachMnemonic()
{
    TempFolder dir;
    QSettings settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat);
    ScriptedDialogs dialogs;
    studio::StudioWindow window(dialogs, settings);
    window.show();

    std::map<QString, std::vector<QString>> owners;  // Alt+letter -> the texts using it
    const auto add = [&owners](const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty()) owners[key.toString()].push_back(text);
    };
    for (const QAction* menu : window.menuBar()->actions()) add(menu->text());
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy()) add(label->text());
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) add(button->text());
    for (const QGroupBox* box : window.findChildren<QGroupBox*>()) add(box->title());

    ASSERT_GE(owners.size(), 10u) << "the window's mnemonics were not found";
    for (const auto& [key, texts] : owners) {
        QStringList list(texts.begin(), texts.end());
        EXPECT_EQ(texts.size(), 1u) << key.toStdString() << " is used by: " << list.join(QStringLiteral(", ")).toStdString();
    }
}

TEST(StudioKeyboard, EachMnemonicOfTheWindowIsOneControls)
{
    for (const QLocale::Language language : {QLocale::English, QLocale::Russian}) {
        SCOPED_TRACE(QLocale::languageToString(language).toStdString());
        studio::InstallTranslations(QLocale(language));
        ExpectOneControlForEachMnemonic();
    }
    studio::InstallTranslations(QLocale(QLocale::English));
}

TEST(StudioKeyboard, EachControlTheKeyboardReachesHasAnAccessibleName)
{
    TempFolder dir;
    QSettings settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat);
    ScriptedDialogs dialogs;
    studio::StudioWindow window(dialogs, settings);
    window.show();

    int controls = 0;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&window)) continue;
        // A spin box's or combo box's own line edit is named by its box.
        if (widget->focusProxy() || (widget->parentWidget() && widget->parentWidget()->focusProxy() == widget))
            continue;
        ++controls;
        // The name a screen reader is given: the accessible name, or what the
        // control's text or its label says.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr) << widget->metaObject()->className();
        EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
            << widget->metaObject()->className() << " \"" << widget->objectName().toStdString() << "\" has no name";
    }
    EXPECT_GE(controls, 10) << "the window's controls were not found";
}

}  // namespace
}  // namespace zorvel::testing
