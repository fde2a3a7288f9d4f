// Zorvel Studio's batch: the window's settings applied to two folders, a
// folder of stereo files or a pair list, each result byte for byte as the
// zorvel-cli call the dialog shows; its report, its errors and Cancel.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <filesystem>
#include <map>

#include "studio/BatchDialog.h"
#include "studio/StudioFixture.h"

namespace zorvel::testing {
namespace {

namespace fs = std::filesystem;

// Every file of a folder and its bytes.
std::map<std::string, std::vector<std::uint8_t>> FolderFiles(const std::string& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadBytes(entry.path().string());
    return files;
}

class StudioBatch : public StudioFixture {
protected:
    studio::BatchDialog* OpenBatch()
    {
        Trigger("batchAction");
        auto* dialog = window->findChild<studio::BatchDialog*>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    template <class T>
    T* In(studio::BatchDialog* dialog, const char* name)
    {
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void Run(studio::BatchDialog* dialog)
    {
        In<QPushButton>(dialog, "startButton")->click();
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Running(); }, 120000));
    }

    std::string Report(studio::BatchDialog* dialog)
    {
        return In<QPlainTextEdit>(dialog, "batchReport")->toPlainText().toStdString();
    }

    // The dialog's zorvel-cli line run by the shell with the built program.
    void RunShownLine(studio::BatchDialog* dialog)
    {
        std::string line = In<QLineEdit>(dialog, "batchCommandLine")->text().toStdString();
        ASSERT_EQ(line.rfind("zorvel-cli ", 0), 0u) << line;
        line.replace(0, 10, ZORVEL_CLI_PATH);
        std::system((line + " 2>/dev/null").c_str());  // status 1: the pairs that fail here fail there too
    }
};

TEST_F(StudioBatch, EachSourceMakesZorvelClisFilesAndReportsWhatFailed)
{
    // The window's settings: the second method, the right view 2 pixels
    // further, swapped, JPEG quality 80.
    Open({dir / "l.bmp", dir / "r.bmp"});
    QTest::keyClick(Control<QComboBox>("methodBox"), Qt::Key_Down);
    Control<QSpinBox>("dxBox")->setValue(2);
    QTest::keyClick(Control<QCheckBox>("swapBox"), Qt::Key_Space);
    Control<QSpinBox>("qualityBox")->setValue(80);

    fs::create_directories(dir / "L");
    fs::create_directories(dir / "R");
    fs::create_directories(dir / "S");
    WriteBmp32File(Scene(40, 30, 3), dir / "L/a.bmp");
    WriteBmp32File(Scene(40, 30, 4), dir / "R/a.bmp");
    WriteBmp32File(Scene(40, 30, 5), dir / "L/b_l.bmp");
    WriteBmp32File(Scene(41, 30, 6), dir / "R/b_r.bmp");
    WriteBmp32File(Scene(40, 30, 7), dir / "L/c.bmp");
    fs::copy_file(StudioData("stereo/pair_le.mpo"), dir / "S/one.mpo");
    fs::copy_file(StudioData("stereo/pair_le.mpo"), dir / "S/two.mpo");
    WriteText(dir / "list.txt", dir / "l.bmp\t" + dir / "r.bmp\t" + dir / "out/first.png\n" + dir / "l.bmp\t" +
                                    dir / "r.bmp\t" + dir / "out/second.jpg\n" + dir / "L/gone.bmp\t" + dir / "r.bmp\t" +
                                    dir / "out/third.tif\n" + dir / "S/one.mpo\n");
    struct Case {
        const char* name;
        int source;  // the source box's row
        std::function<void(studio::BatchDialog*)> fill;
        std::vector<std::string> reported;  // report lines
        std::size_t files;
    };
    const std::vector<Case> cases = {
        {"two folders by name",
         0,
         [&](studio::BatchDialog* d) {
             dialogs.folderAnswers.push_back(dir / "L");
             In<QPushButton>(d, "leftEditBrowse")->click();
             In<QLineEdit>(d, "rightEdit")->setText(QString::fromStdString(dir / "R"));
             In<QCheckBox>(d, "byNameBox")->setChecked(true);
         },
         {"Results made: 1 of 2.", "Failed, and why:",
          "  " + dir / "L/b_l.bmp + " + dir / "R/b_r.bmp: the pictures differ in size: 41 x 30 and 40 x 30 pixels",  // swapped
          "Pictures without a partner:", "  " + dir / "L/c.bmp: no single partner in the right folder"},
         1},
        {"a folder of stereo files",
         1,
         [&](studio::BatchDialog* d) { In<QLineEdit>(d, "stereoEdit")->setText(QString::fromStdString(dir / "S")); },
         {"Results made: 2 of 2."},
         2},
        {"a pair list naming its results",
         2,
         [&](studio::BatchDialog* d) { In<QLineEdit>(d, "listEdit")->setText(QString::fromStdString(dir / "list.txt")); },
         {"Results made: 3 of 4.", "Failed, and why:"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        studio::BatchDialog* dialog = OpenBatch();
        ASSERT_NE(dialog, nullptr);
        In<QComboBox>(dialog, "sourceBox")->setCurrentIndex(c.source);
        c.fill(dialog);
        In<QLineEdit>(dialog, "outEdit")->setText(QString::fromStdString(out));
        Run(dialog);
        const std::string report = Report(dialog) + "\n";
        for (const std::string& line : c.reported) EXPECT_NE(report.find(line + "\n"), std::string::npos) << report;
        const auto made = FolderFiles(out);
        EXPECT_EQ(made.size(), c.files) << report;

        fs::remove_all(out);
        fs::create_directories(out);
        RunShownLine(dialog);
        EXPECT_NE(In<QLineEdit>(dialog, "batchCommandLine")->text().indexOf("--method half-color --dx 2 --swap --quality 80"),
                  -1);
        EXPECT_TRUE(FolderFiles(out) == made) << In<QLineEdit>(dialog, "batchCommandLine")->text().toStdString();
        dialog->close();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->findChild<studio::BatchDialog*>() == nullptr; }, 10000));
    }
    EXPECT_TRUE(dialogs.log.size() == 1 && dialogs.log[0].rfind("folder: ", 0) == 0) << dialogs.log.size();
}

TEST_F(StudioBatch, PairsThatCannotBeMadeAsAskedSayWhyAndMakeNothing)
{
    fs::create_directories(dir / "L");
    fs::create_directories(dir / "R");
    WriteBmp32File(Scene(40, 30, 3), dir / "L/a.bmp");
    WriteBmp32File(Scene(40, 30, 4), dir / "L/b.bmp");
    WriteBmp32File(Scene(40, 30, 5), dir / "R/a.bmp");
    WriteText(dir / "clash.txt", dir / "l.bmp\t" + dir / "r.bmp\t" + dir / "x.png\n" + dir / "r.bmp\t" + dir / "l.bmp\t" +
                                     dir / "x.png\n");
    WriteText(dir / "odd.txt", dir / "l.bmp\t" + dir / "r.bmp\t" + dir / "x.gif2\n");
    struct Case {
        int source;
        const char* edit;
        std::string value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {0, "leftEdit", "", "error: Choose where the pairs are first."},
        {0, "leftEdit", dir / "L",
         "error: Cannot start the batch:\nthe left folder holds 2 pictures and the right folder 1"},
        {1, "stereoEdit", dir / "nowhere", "error: Cannot start the batch:\ncannot read folder \""},
        {2, "listEdit", dir / "clash.txt", "would both be written to \"" + dir / "x.png\""},
        {2, "listEdit", dir / "odd.txt", "cannot write \"" + dir / "x.gif2\": a result's name must end in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        dialogs.log.clear();
        studio::BatchDialog* dialog = OpenBatch();
        In<QComboBox>(dialog, "sourceBox")->setCurrentIndex(c.source);
        In<QLineEdit>(dialog, "rightEdit")->setText(QString::fromStdString(dir / "R"));
        In<QLineEdit>(dialog, c.edit)->setText(QString::fromStdString(c.value));
        Run(dialog);
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_NE(dialogs.log[0].find(c.error), std::string::npos) << dialogs.log[0];
        dialog->close();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->findChild<studio::BatchDialog*>() == nullptr; }, 10000));
    }
    EXPECT_FALSE(Exists(dir / "x.png"));
}

TEST_F(StudioBatch, ACancelledBatchLeavesOnlyWholeResults)
{
    // Pairs large enough to be cancelled while one is being written.
    WriteBmp32File(Scene(2400, 1600, 8), dir / "bigl.bmp");
    WriteBmp32File(Scene(2400, 1600, 9), dir / "bigr.bmp");
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::string list;
    for (int i = 0; i < 6; ++i) list += dir / "bigl.bmp\t" + dir / "bigr.bmp\t" + out + "/" + std::to_string(i) + ".png\n";
    WriteText(dir / "list.txt", list);
    WriteText(out + "/0.png", "the old file");  // the first result, being made when cancelled

    studio::BatchDialog* dialog = OpenBatch();
    In<QComboBox>(dialog, "sourceBox")->setCurrentIndex(2);
    In<QLineEdit>(dialog, "listEdit")->setText(QString::fromStdString(dir / "list.txt"));
    auto* progress = In<QProgressBar>(dialog, "batchProgress");
    In<QPushButton>(dialog, "startButton")->click();
    ASSERT_TRUE(dialog->Running());
    // Cancelled in the middle of a pair.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() % 1000 > 100 || !dialog->Running(); }, 120000));
    In<QPushButton>(dialog, "batchCancelButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->Running(); }, 120000));
    const std::string report = Report(dialog);
    EXPECT_NE(report.find("Cancelled. Pairs not made: "), std::string::npos) << report;

    // The results made are whole: each as zorvel-cli makes it; nothing else
    // was left in the folder. The old file stands unless its pair was made
    // before the cancel.
    const auto files = FolderFiles(out);
    EXPECT_LT(files.size(), 6u);
    EXPECT_EQ(files.count("0.png"), 1u);
    pipeline::PairJob job = window->Job(out + "/reference.png");
    job.pair = pipeline::PairNames{dir / "bigl.bmp", dir / "bigr.bmp", out + "/reference.png", true};
    ASSERT_EQ(pipeline::MakePair(job).status, pipeline::PairOutcome::Status::Made);
    const std::vector<std::uint8_t> whole = ReadBytes(out + "/reference.png");
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(bytes == whole || (name == "0.png" && std::string(bytes.begin(), bytes.end()) == "the old file"));
    }
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front();
}

TEST_F(StudioBatch, EachControlOfTheDialogHasANameForAScreenReader)
{
    studio::BatchDialog* dialog = OpenBatch();
    for (int source = 0; source < 3; ++source) {
        In<QComboBox>(dialog, "sourceBox")->setCurrentIndex(source);
        int controls = 0;
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(dialog)) continue;
            if (widget->focusProxy() || (widget->parentWidget() && widget->parentWidget()->focusProxy() == widget))
                continue;
            ++controls;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).trimmed().isEmpty())
                << widget->metaObject()->className() << " \"" << widget->objectName().toStdString() << "\"";
        }
        EXPECT_GE(controls, 8) << source;
    }
}

}  // namespace
}  // namespace zorvel::testing
