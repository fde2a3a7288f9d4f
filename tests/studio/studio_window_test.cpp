// Zorvel Studio's window: opening, each adjustment, the view modes, undo and
// redo, saving (byte for byte as zorvel-cli) and the errors, through its real
// controls with the dialogs scripted.

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "methods/Methods.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "support/PixelAssertions.h"
#include "support/ScriptedDialogs.h"
#include "studio/PairView.h"
#include "studio/StudioWindow.h"

namespace zorvel::testing {
namespace {

using studio::StudioWindow;

// Builds the full path of a file under the test data folder, whose root is the ZORVEL_TEST_DATA
// macro.
std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// Uses the same copy as the matrix test: scan lines are read as 32-bit QRgb, and alpha is masked
// off so only red, green and blue are compared.
TBitmap FromImage(const QImage& image)
{
    TBitmap picture;
    picture.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) picture.MutableRow(y)[x] = in[x] & 0xFFFFFF;
    }
    return picture;
}

class StudioTest : public ::testing::Test {
protected:
    // Settings live in an INI file in the temporary folder, so tests share nothing; the pictures
    // are written after the window is made, and they are only needed once a test opens them.
    StudioTest() : settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat)
    {
        Make();
        WriteBmp32File(Scene(40, 30, 1), dir / "l.bmp");
        WriteBmp32File(Scene(40, 30, 2), dir / "r.bmp");
    }

    // Reassigning destroys any earlier window, and the new one reads the same settings as a next
    // start would; the large preview limit keeps the test pairs unreduced, so Shown can equal the
    // full-size PipelineResult.
    void Make()
    {
        window = std::make_unique<StudioWindow>(dialogs, settings);
        window->SetPreviewLimit(QSize(4000, 4000));
        window->show();
    }

    // Waits up to 60 seconds for background work; a timeout fails the test, though the ASSERT only
    // leaves this helper.
    void Wait() { ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy(); }, 60000)); }

    // Opens files by name, bypassing the open dialog, and waits for the reading to finish.
    void Open(const std::vector<std::string>& files)
    {
        window->OpenFiles(files);
        Wait();
    }

    template <class T>
    T* Control(const char* name)
    {
        // A missing object name is recorded as a failure with that name, and nullptr is returned.
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Fires the named action as its menu entry or shortcut would.
    void Trigger(const char* action) { Control<QAction>(action)->trigger(); }

    TBitmap Shown() { return FromImage(window->View().Picture()); }

    // What the pipeline makes of the window's job, at full size.
    TBitmap PipelineResult()
    {
        // Uses EXPECT rather than ASSERT, so the picture is still returned and a failed run shows
        // up again in the comparison that uses it.
        pipeline::PairOutcome made = pipeline::MakePairPicture(window->Job(""));
        EXPECT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        return std::move(made.picture);
    }

    TempFolder dir;
    ScriptedDialogs dialogs;
    QSettings settings;
    std::unique_ptr<StudioWindow> window;
};

TEST_F(StudioTest, OpensAPairChosenInTheDialogAndShowsThePipelinesResult)
{
    // The scripted dialog answers the open request with both files; the log then holds exactly one
    // open-files entry, and the folder is remembered in the settings.
    dialogs.openFilesAnswers.push_back({dir / "l.bmp", dir / "r.bmp"});
    Trigger("openAction");
    Wait();
    ASSERT_TRUE(window->HasPair());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].rfind("open-files: ", 0), 0u) << dialogs.log[0];
    EXPECT_TRUE(PicturesEqual(PipelineResult(), Shown()));
    EXPECT_TRUE(Control<QAction>("saveAction")->isEnabled());
    EXPECT_EQ(settings.value("lastFolder").toString().toStdString(), dir.Path());
}

TEST_F(StudioTest, EachAdjustmentShowsThePipelinesResultAndIsUndoneAndRedone)
{
    Open({Data("realpairs/3ds-sugarshack_l.jpg"), Data("realpairs/3ds-sugarshack_r.jpg")});
    ASSERT_TRUE(window->HasPair());
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    // Each step must change the shown picture and match the pipeline. Key_Down moves a combo box
    // to its next entry, Up and Down step a spin box by one, and Shift+Left on the view moves the
    // right view by ten pixels.
    const std::vector<Step> steps = {
        {"method: next in the list", [&] { QTest::keyClick(Control<QComboBox>("methodBox"), Qt::Key_Down); }},
        {"glasses: next in the list", [&] { QTest::keyClick(Control<QComboBox>("glassesBox"), Qt::Key_Down); }},
        {"horizontal offset up", [&] { QTest::keyClick(Control<QSpinBox>("dxBox"), Qt::Key_Up); }},
        {"vertical offset down", [&] { QTest::keyClick(Control<QSpinBox>("dyBox"), Qt::Key_Down); }},
        {"arrow key on the picture", [&] { QTest::keyClick(&window->View(), Qt::Key_Left, Qt::ShiftModifier); }},
        {"swap", [&] { QTest::keyClick(Control<QCheckBox>("swapBox"), Qt::Key_Space); }},
    };
    std::vector<TBitmap> shown;
    shown.push_back(Shown());
    // shown[i] is the picture before step i and shown[i + 1] the one after it; the undo and redo
    // loops below compare against these.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        TBitmap now = Shown();
        EXPECT_FALSE(PicturesEqual(shown.back(), now));
        EXPECT_TRUE(PicturesEqual(PipelineResult(), now));
        shown.push_back(std::move(now));
    }
    // Key_Down from the start gave half-color and GreenMagenta, and dx is 0 + 1 + 10 = 11.
    const studio::Adjustment done = window->CurrentAdjustment();
    EXPECT_STREQ(done.method->name, "half-color");
    EXPECT_EQ(done.glasses, methods::Glasses::GreenMagenta);
    EXPECT_EQ(done.dx, 11);  // 1, then 10 more with Shift+Left (the right view moved left)
    EXPECT_EQ(done.dy, -1);
    EXPECT_TRUE(done.swap);
    EXPECT_EQ(Control<QSpinBox>("dxBox")->value(), 11);

    // Counts down from the last step to 0; testing i-- > 0 stops before the unsigned index wraps,
    // and undoing step i must bring back shown[i].
    for (std::size_t i = steps.size(); i-- > 0;) {
        SCOPED_TRACE("undo " + std::string(steps[i].name));
        Trigger("undoAction");
        EXPECT_TRUE(PicturesEqual(shown[i], Shown()));
    }
    // With every step undone, the adjustment is the default one the window starts with, and the
    // controls follow it.
    EXPECT_EQ(window->CurrentAdjustment(), studio::Adjustment{});
    EXPECT_EQ(Control<QSpinBox>("dxBox")->value(), 0);
    EXPECT_FALSE(Control<QCheckBox>("swapBox")->isChecked());
    // Redo runs forward, and step i brings back shown[i + 1].
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("redo " + std::string(steps[i].name));
        Trigger("redoAction");
        EXPECT_TRUE(PicturesEqual(shown[i + 1], Shown()));
    }
    EXPECT_EQ(window->CurrentAdjustment(), done);
}

TEST_F(StudioTest, DraggingTheRightViewWithCtrlIsOneStepOfTheHistory)
{
    Open({dir / "l.bmp", dir / "r.bmp"});
    studio::PairView& view = window->View();
    // At actual size, a mouse move of one screen pixel is one pixel of the files, so the offsets
    // below are the mouse's moves.
    Trigger("actualSizeAction");  // a screen pixel is a pixel of the files
    const TBitmap before = Shown();
    // For example, a press at (50, 50) and a move to (53, 48) give dx -3 while dragging; a release
    // at (55, 48) gives dx -5 and dy 2, the offsets being the move negated.
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(50, 50));
    QTest::mouseMove(&view, QPoint(53, 48));
    EXPECT_EQ(window->CurrentAdjustment().dx, -3);  // shown while dragging
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, QPoint(55, 48));
    EXPECT_EQ(window->CurrentAdjustment().dx, -5);  // moved right: the right view is read further left
    EXPECT_EQ(window->CurrentAdjustment().dy, 2);
    EXPECT_EQ(Control<QSpinBox>("dxBox")->value(), -5);
    EXPECT_TRUE(PicturesEqual(PipelineResult(), Shown()));
    // The whole drag, moves and release together, is a single history step, so one undo restores
    // the default.
    EXPECT_EQ(window->History().count(), 1);
    Trigger("undoAction");
    EXPECT_EQ(window->CurrentAdjustment(), studio::Adjustment{});
    EXPECT_TRUE(PicturesEqual(before, Shown()));
}

TEST_F(StudioTest, OpensStereoFilesDroppedOrNamedWithTheirLayout)
{
    // An MPO dropped on the window.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(Data("stereo/pair_le.mpo")))});
    // Accepting the enter event is what lets a drag drop here; the drop event then opens the MPO
    // as a pair.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    Wait();
    // On failure, the first dialog entry, if there is one, says why.
    ASSERT_TRUE(window->HasPair()) << (dialogs.log.empty() ? "" : dialogs.log.front());
    EXPECT_TRUE(PicturesEqual(PipelineResult(), Shown()));

    // A side-by-side picture, cut as the layout bar says; a new layout reads it again.
    WriteBmp32File(Scene(60, 20, 7), dir / "sbs.bmp");
    auto* layout = Control<QComboBox>("layoutBox");
    layout->setCurrentIndex(1);  // left view first (the MPO open is read again with it)
    Wait();
    Open({dir / "sbs.bmp"});
    ASSERT_EQ(window->Job("").pair.left, dir / "sbs.bmp");
    EXPECT_EQ(window->Job("").stereo.layout, formats::StereoLayout::SideBySide);
    const TBitmap parallel = Shown();
    EXPECT_EQ(parallel.Width(), 30);
    EXPECT_TRUE(PicturesEqual(PipelineResult(), parallel));
    // Key_Down selects the next layout, read as Cross, so the same file is cut with the views the
    // other way round and the shown picture changes.
    QTest::keyClick(layout, Qt::Key_Down);  // right view first
    Wait();
    EXPECT_EQ(window->Job("").stereo.layout, formats::StereoLayout::Cross);
    EXPECT_FALSE(PicturesEqual(parallel, Shown()));
    EXPECT_TRUE(PicturesEqual(PipelineResult(), Shown()));
    // No step above opened an error box.
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front();
}

TEST_F(StudioTest, AFileThatCannotBeOpenedSaysWhyAndKeepsTheWork)
{
    Open({dir / "l.bmp", dir / "r.bmp"});
    QTest::keyClick(Control<QSpinBox>("dxBox"), Qt::Key_Up);
    const TBitmap before = Shown();
    // This is the work to keep: the picture, and an adjustment with one history step.
    const studio::Adjustment adjusted = window->CurrentAdjustment();
    WriteText(dir / "broken.jpg", "not a picture at all");
    WriteBmp32File(Scene(41, 30, 3), dir / "wide.bmp");
    std::filesystem::copy_file(Data("realpairs/3ds-sugarshack_l.jpg"), dir / "one.mpo");
    struct Case {
        std::vector<std::string> files;
        std::string expected;  // the error box's text
    };
    // There are four ways to fail: an unreadable file, sizes differing by one column, a single
    // JPEG named as an MPO that holds one picture, and three names where two are needed. Each
    // expected text is matched as a part of the logged line.
    const std::vector<Case> cases = {
        {{dir / "broken.jpg", dir / "r.bmp"},
         "Cannot open " + dir / "broken.jpg" + " + " + dir / "r.bmp" + ":\n"},
        {{dir / "l.bmp", dir / "wide.bmp"}, "the pictures differ in size: 40 x 30 and 41 x 30 pixels"},
        {{dir / "one.mpo"}, "Cannot open " + dir / "one.mpo" + ":\nholds one picture, not a stereo pair"},
        {{dir / "l.bmp", dir / "r.bmp", dir / "wide.bmp"}, "Cannot open 3 files: choose two pictures"},
    };
    // Each failure must log exactly one error and leave the picture, the adjustment, the open left
    // file and the history as they were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        dialogs.log.clear();
        Open(c.files);
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].rfind("error: ", 0), 0u) << dialogs.log[0];
        EXPECT_NE(dialogs.log[0].find(c.expected), std::string::npos) << dialogs.log[0];
        EXPECT_TRUE(PicturesEqual(before, Shown()));
        EXPECT_EQ(window->CurrentAdjustment(), adjusted);
        EXPECT_EQ(window->Job("").pair.left, dir / "l.bmp");
        EXPECT_EQ(window->History().count(), 1);
    }
}

TEST_F(StudioTest, SavingWritesZorvelClisBytesForTheCommandLineShown)
{
    Open({Data("realpairs/3ds-sugarshack_l.jpg"), Data("realpairs/3ds-sugarshack_r.jpg")});
    // Key_End picks the last method, fitted; on the view, Right then gives dx -1 and Up gives dy
    // 1, the signs the checked command line shows.
    QTest::keyClick(Control<QComboBox>("methodBox"), Qt::Key_End);  // fitted
    QTest::keyClick(&window->View(), Qt::Key_Right);
    QTest::keyClick(&window->View(), Qt::Key_Up);
    QTest::keyClick(Control<QCheckBox>("swapBox"), Qt::Key_Space);
    auto* quality = Control<QSpinBox>("qualityBox");
    quality->setValue(80);
    // The apostrophe in one name checks that the shown line quotes names well enough for the shell
    // to pass them unchanged.
    for (const char* name : {"result.png", "result's copy.jpg", "result.tif", "result.bmp"}) {
        SCOPED_TRACE(name);
        const std::string file = dir / name;
        dialogs.saveAnswers.push_back(file);
        Trigger("saveAction");
        Wait();
        ASSERT_TRUE(Exists(file));
        // The saved bytes are kept and the file is deleted, so the command-line run must create it
        // again.
        const std::vector<std::uint8_t> saved = ReadBytes(file);
        std::filesystem::remove(file);
        // The line shown, run by the shell with the built zorvel-cli.
        std::string line = Control<QLineEdit>("commandLine")->text().toStdString();
        ASSERT_EQ(line.rfind("zorvel-cli ", 0), 0u) << line;
        EXPECT_NE(line.find("--method fitted --dx -1 --dy 1 --swap"), std::string::npos) << line;
        // Swaps the leading 10 characters, zorvel-cli, for the built tool's path and keeps the
        // following space.
        line.replace(0, 10, ZORVEL_CLI_PATH);
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
        EXPECT_TRUE(ReadBytes(file) == saved);
    }
    // There is one save dialog per format, and the last log entry shows the filter list it
    // offered.
    EXPECT_EQ(dialogs.log.size(), 4u);
    EXPECT_EQ(dialogs.log.back(), "save: PNG|*.png|JPEG|*.jpg;*.jpeg|TIFF|*.tif;*.tiff|Bitmap|*.bmp");
}

TEST_F(StudioTest, AlignAndAutoWindowShowTheirReportAndSaveAsZorvelCli)
{
    Open({Data("realpairs/3ds-sugarshack_l.jpg"), Data("realpairs/3ds-sugarshack_r.jpg")});
    const TBitmap plain = Shown();
    // Alignment runs in the background, hence the Wait; its report gives the matches found and the
    // residual.
    QTest::keyClick(Control<QCheckBox>("alignBox"), Qt::Key_Space);
    Wait();
    auto* report = Control<QLabel>("alignReport");
    EXPECT_NE(report->text().indexOf("matches, residual"), -1) << report->text().toStdString();
    ASSERT_EQ(window->Job("").align.mode, pipeline::AlignSettings::Mode::On);
    const TBitmap aligned = Shown();
    EXPECT_TRUE(PicturesEqual(PipelineResult(), aligned));
    EXPECT_FALSE(PicturesEqual(plain, aligned));

    // The window box is enabled only while alignment is on, as the undo below shows.
    auto* windowBox = Control<QCheckBox>("windowBox");
    ASSERT_TRUE(windowBox->isEnabled());
    QTest::keyClick(windowBox, Qt::Key_Space);
    Wait();
    EXPECT_TRUE(window->Job("").align.windowAuto);
    EXPECT_NE(report->text().indexOf("Stereo window"), -1) << report->text().toStdString();
    EXPECT_TRUE(PicturesEqual(PipelineResult(), Shown()));
    EXPECT_FALSE(PicturesEqual(aligned, Shown()));

    const std::string file = dir / "aligned.png";
    window->SaveTo(file);
    Wait();
    const std::vector<std::uint8_t> saved = ReadBytes(file);
    std::filesystem::remove(file);
    std::string line = Control<QLineEdit>("commandLine")->text().toStdString();
    // The shown line asks for the same alignment and automatic window, and the tool must write the
    // same bytes.
    EXPECT_NE(line.find(" --align --window auto"), std::string::npos) << line;
    line.replace(0, 10, ZORVEL_CLI_PATH);
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    EXPECT_TRUE(ReadBytes(file) == saved);

    // Each is a step of the history; undone, the figures found are used again.
    const TBitmap windowed = Shown();
    // Each undo removes one step, the window first and then alignment, which also disables the
    // window box again.
    Trigger("undoAction");
    EXPECT_FALSE(windowBox->isChecked());
    EXPECT_TRUE(PicturesEqual(aligned, Shown()));
    EXPECT_EQ(report->text().indexOf("Stereo window"), -1);
    Trigger("undoAction");
    EXPECT_FALSE(Control<QCheckBox>("alignBox")->isChecked());
    EXPECT_FALSE(windowBox->isEnabled());
    EXPECT_TRUE(PicturesEqual(plain, Shown()));
    EXPECT_EQ(window->Job("").align.mode, pipeline::AlignSettings::Mode::Off);
    // Redo reuses the figures found before, so the window is not busy afterwards and shows the
    // windowed picture at once.
    Trigger("redoAction");
    Trigger("redoAction");
    EXPECT_FALSE(window->Busy());
    EXPECT_TRUE(windowBox->isChecked());
    EXPECT_TRUE(PicturesEqual(windowed, Shown()));

    // Off again by its box: the views as they were read.
    QTest::keyClick(Control<QCheckBox>("alignBox"), Qt::Key_Space);
    EXPECT_TRUE(PicturesEqual(plain, Shown()));
    EXPECT_FALSE(windowBox->isEnabled());
    EXPECT_EQ(window->Job("").align.mode, pipeline::AlignSettings::Mode::Off);
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front();
}

TEST_F(StudioTest, APairWithoutAFitSaysWhyAndStaysUnaligned)
{
    Open({dir / "l.bmp", dir / "r.bmp"});  // two unrelated noise pictures
    const TBitmap plain = Shown();
    QTest::keyClick(Control<QCheckBox>("alignBox"), Qt::Key_Space);
    Wait();
    // A failed fit logs one error naming both files, unchecks the box and adds no history step.
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].rfind("error: Cannot align " + dir / "l.bmp + " + dir / "r.bmp:\n", 0), 0u)
        << dialogs.log[0];
    EXPECT_FALSE(Control<QCheckBox>("alignBox")->isChecked());
    EXPECT_EQ(window->Job("").align.mode, pipeline::AlignSettings::Mode::Off);
    EXPECT_TRUE(PicturesEqual(plain, Shown()));
    EXPECT_EQ(window->History().count(), 0);
}

TEST_F(StudioTest, AFailedSaveSaysWhyAndLeavesTheOldFile)
{
    // The screen's copy was read at open; saving reads the files again.
    std::filesystem::copy_file(dir / "l.bmp", dir / "gone.bmp");
    Open({dir / "gone.bmp", dir / "r.bmp"});
    std::filesystem::remove(dir / "gone.bmp");
    WriteText(dir / "old.png", "the old file");
    window->SaveTo(dir / "old.png");
    Wait();
    // An unknown extension is refused by name, and no file is written.
    window->SaveTo(dir / "result.xyz");
    Wait();
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[0].rfind("error: Cannot save " + dir / "old.png" + ":\n", 0), 0u) << dialogs.log[0];
    EXPECT_EQ(ReadText(dir / "old.png"), "the old file");
    EXPECT_EQ(dialogs.log[1].rfind("error: Cannot save " + dir / "result.xyz" + ": its extension", 0), 0u)
        << dialogs.log[1];
    EXPECT_FALSE(Exists(dir / "result.xyz"));
    EXPECT_TRUE(window->HasPair());
}

TEST_F(StudioTest, ViewModesShowTheReducedPairAsThePipelineDrawsIt)
{
    window->SetPreviewLimit(QSize(20, 20));  // the 40 x 30 pair at half size
    Open({dir / "l.bmp", dir / "r.bmp"});
    QTest::keyClick(Control<QSpinBox>("dxBox"), Qt::Key_Up);
    QTest::keyClick(Control<QSpinBox>("dxBox"), Qt::Key_Up);
    // The expected previews come from a separate job with the same files and dx 2, matching the
    // two Up presses.
    pipeline::PairJob job;
    job.pair = pipeline::PairNames{dir / "l.bmp", dir / "r.bmp", ""};
    const pipeline::PreviewPair reduced = pipeline::ReadPreviewPair(job, 20, 20);
    ASSERT_EQ(reduced.factor, 2);
    job.recipe.dx = 2;
    const pipeline::ViewMode modes[] = {pipeline::ViewMode::Anaglyph,  pipeline::ViewMode::SideBySide,
                                        pipeline::ViewMode::CrossEyed, pipeline::ViewMode::OverUnder,
                                        pipeline::ViewMode::LeftOnly,  pipeline::ViewMode::RightOnly};
    auto* view = Control<QComboBox>("viewBox");
    // Entries 0 to 5 follow the order of modes; 6 is the wiggle and 7 the difference, which are
    // checked separately.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(view->itemText(i).toStdString());
        view->setCurrentIndex(i);
        EXPECT_TRUE(PicturesEqual(pipeline::MakePreview(reduced, job, modes[i]), Shown()));
    }
    view->setCurrentIndex(7);
    EXPECT_EQ(view->currentText(), "Difference");
    EXPECT_TRUE(PicturesEqual(pipeline::MakePreview(reduced, job, pipeline::ViewMode::Difference), Shown()));
    // Wiggle: the left view, then the right one a moment later.
    view->setCurrentIndex(6);
    EXPECT_TRUE(PicturesEqual(pipeline::MakePreview(reduced, job, pipeline::ViewMode::LeftOnly), Shown()));
    const TBitmap right = pipeline::MakePreview(reduced, job, pipeline::ViewMode::RightOnly);
    // The wiggle shows the left view first and the right one within 10 seconds; the cast is needed
    // because AssertionResult converts to bool only explicitly.
    EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(PicturesEqual(right, Shown())); }, 10000));
}

TEST_F(StudioTest, TheViewZoomsWithTheWheelAndShowsActualSize)
{
    window->SetPreviewLimit(QSize(20, 20));
    Open({dir / "l.bmp", dir / "r.bmp"});
    studio::PairView& view = window->View();
    EXPECT_TRUE(view.Fitted());
    Trigger("actualSizeAction");
    EXPECT_FALSE(view.Fitted());
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.0);  // one file pixel to one screen pixel, from a copy at half size
    // One wheel notch, an angle delta of 120, zooms from 1.0 to 1.25.
    QWheelEvent wheel(QPointF(20, 20), view.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.Zoom(), 1.25);
    Trigger("fitAction");
    EXPECT_TRUE(view.Fitted());
}

TEST_F(StudioTest, RemembersMethodGlassesAndFolder)
{
    Open({dir / "l.bmp", dir / "r.bmp"});
    // Key_Down picks half-color, and Key_End picks the last glasses, AmberBlue at index 2; closing
    // then stores them along with the folder and the window's geometry.
    QTest::keyClick(Control<QComboBox>("methodBox"), Qt::Key_Down);
    QTest::keyClick(Control<QComboBox>("glassesBox"), Qt::Key_End);
    window->close();
    // The new window restores the choices but opens no pair.
    Make();
    EXPECT_FALSE(window->HasPair());
    EXPECT_STREQ(window->CurrentAdjustment().method->name, "half-color");
    EXPECT_EQ(window->CurrentAdjustment().glasses, methods::Glasses::AmberBlue);
    EXPECT_EQ(Control<QComboBox>("glassesBox")->currentIndex(), 2);
    EXPECT_EQ(settings.value("lastFolder").toString().toStdString(), dir.Path());
    EXPECT_TRUE(settings.contains("geometry"));
}

}  // namespace
}  // namespace zorvel::testing
