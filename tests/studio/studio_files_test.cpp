// Zorvel Studio's recent files, and files opened while other work runs.

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include <filesystem>

#include "studio/RecentFiles.h"
#include "studio/StudioFixture.h"

namespace zorvel::testing {
namespace {

class StudioFiles : public StudioFixture {
protected:
    // The recent menu's entries as shown, after it is rebuilt as on opening.
    QStringList RecentTexts()
    {
        auto* menu = Control<QMenu>("recentMenu");
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* action : menu->actions())
            if (action->objectName().startsWith(QLatin1String("recentAction"))) texts << action->text();
        return texts;
    }

    void Drop(const std::vector<std::string>& files)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::string& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
    }
};

TEST_F(StudioFiles, RecentFilesListTheLastOpensNewestFirstAndOpenThemAgain)
{
    const std::string mpo = StudioData("stereo/pair_le.mpo");
    Open({dir / "l.bmp", dir / "r.bmp"});
    Open({mpo});
    Open({dir / "l.bmp", dir / "r.bmp"});  // again: moves to the top, not listed twice
    EXPECT_EQ(RecentTexts(), (QStringList{"&1 l.bmp + r.bmp", "&2 pair_le.mpo"}));

    // Kept for the next start.
    window->close();
    Make();
    ASSERT_EQ(RecentTexts().size(), 2);
    Trigger("recentAction2");
    Wait();
    ASSERT_TRUE(window->HasPair());
    EXPECT_EQ(window->Job("").pair.left, mpo);
    EXPECT_TRUE(window->Job("").pair.OneFile());
    EXPECT_EQ(RecentTexts(), (QStringList{"&1 pair_le.mpo", "&2 l.bmp + r.bmp"}));

    // At most kMaxEntries: the oldest goes.
    for (int i = 0; i < studio::RecentFiles::kMaxEntries; ++i) {
        const std::string copy = dir / ("copy" + std::to_string(i) + ".mpo");
        std::filesystem::copy_file(mpo, copy);
        Open({copy});
    }
    const QStringList full = RecentTexts();
    ASSERT_EQ(full.size(), studio::RecentFiles::kMaxEntries);
    EXPECT_EQ(full.front(), "&1 copy7.mpo");
    EXPECT_EQ(full.back(), "&8 copy0.mpo");

    Trigger("clearRecentAction");
    EXPECT_TRUE(RecentTexts().isEmpty());
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front();
}

TEST_F(StudioFiles, ARecentEntryWhoseFileIsGoneSaysSoAndLeavesTheList)
{
    std::filesystem::copy_file(dir / "r.bmp", dir / "gone.bmp");
    Open({dir / "l.bmp", dir / "gone.bmp"});
    Open({dir / "l.bmp", dir / "r.bmp"});
    std::filesystem::remove(dir / "gone.bmp");
    ASSERT_EQ(RecentTexts().size(), 2);
    Trigger("recentAction2");
    EXPECT_FALSE(window->Busy());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0], "error: Cannot open " + dir / "gone.bmp" +
                                  ": the file is no longer there. It has been taken off the recent files.");
    EXPECT_EQ(RecentTexts(), QStringList{"&1 l.bmp + r.bmp"});
    EXPECT_EQ(window->Job("").pair.right, dir / "r.bmp");  // the pair shown stays
}

TEST_F(StudioFiles, FilesDroppedWhileBusyOpenOnceTheWorkIsDone)
{
    const std::string mpo = StudioData("stereo/pair_le.mpo");
    // The reading counts as running until its end is handled on the window's
    // thread, which the drops below, sent directly, do not let happen.
    window->OpenFiles({dir / "l.bmp", dir / "r.bmp"});
    ASSERT_TRUE(window->Busy());
    Drop({dir / "r.bmp", dir / "l.bmp"});
    Drop({mpo});  // the later drop replaces the waiting one
    EXPECT_EQ(window->WaitingFiles(), std::vector<std::string>{mpo});
    EXPECT_EQ(window->statusBar()->currentMessage(), "pair_le.mpo will open once the current work is done.");
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->WaitingFiles().empty() && !window->Busy(); }, 60000));
    EXPECT_EQ(window->Job("").pair.left, mpo);
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front();
}

}  // namespace
}  // namespace zorvel::testing
