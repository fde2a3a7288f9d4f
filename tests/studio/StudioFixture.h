#pragma once

// A studio window on a scripted dialog, a settings file of its own and a
// small pair in a fresh folder.

#include <QAction>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "studio/StudioWindow.h"

namespace zorvel::testing {

inline std::string StudioData(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

class StudioFixture : public ::testing::Test {
protected:
    StudioFixture() : settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat)
    {
        Make();
        WriteBmp32File(Scene(40, 30, 1), dir / "l.bmp");
        WriteBmp32File(Scene(40, 30, 2), dir / "r.bmp");
    }

    void Make()
    {
        window = std::make_unique<studio::StudioWindow>(dialogs, settings);
        window->SetPreviewLimit(QSize(4000, 4000));
        window->show();
    }

    void Wait() { ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy(); }, 60000)); }

    void Open(const std::vector<std::string>& files)
    {
        window->OpenFiles(files);
        Wait();
    }

    template <class T>
    T* Control(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void Trigger(const char* action) { Control<QAction>(action)->trigger(); }

    TempFolder dir;
    ScriptedDialogs dialogs;
    QSettings settings;
    std::unique_ptr<studio::StudioWindow> window;
};

}  // namespace zorvel::testing
