#pragma once

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/PixelAssertions.h"
#include "support/ScriptedDialogs.h"
#include "windows/Unit1.h"

namespace zorvel::testing {

// A fresh main window on scripted dialogs and a workspace of its own, which
// the window's creation initialises.
class MainWindowTest : public ::testing::Test {
protected:
    // Passes process events after every row, so a test can click between two rows.
    MainWindowTest() : form(workspace, dialogs) { form.SetEventInterval(std::chrono::milliseconds(0)); }

    // A user's click on the real button (ignored by Qt when it is disabled).
    void UserClick(const QString& name)
    {
        auto* button = form.Control<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    Workspace& ws() { return workspace; }

    void LoadSlots(const TBitmap& left, const TBitmap& right)
    {
        ws().LeftSlot = PictureSlot{left.Share(), left.Share(), true};
        ws().RightSlot = PictureSlot{right.Share(), right.Share(), true};
    }

    Workspace workspace;
    ScriptedDialogs dialogs;
    TForm1 form;
};

}  // namespace zorvel::testing
