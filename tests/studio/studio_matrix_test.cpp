// Zorvel Studio's own 6 x 3 matrix: it starts from the method's weights,
// each change is shown at once and is one step of the history, it is kept
// in the settings, and a result saved with it is the one zorvel-cli --matrix
// makes from the file the window writes beside it.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "methods/MatrixText.h"
#include "pipeline/CliCommand.h"
#include "pipeline/PairJob.h"
#include "support/PixelAssertions.h"
#include "support/ScriptedDialogs.h"
#include "studio/MatrixEditor.h"
#include "studio/PairView.h"
#include "studio/StudioWindow.h"

namespace zorvel::testing {
namespace {

using studio::StudioWindow;

// Reads each scan line as 32-bit QRgb values, so the image must use a 32-bit format; the mask
// keeps red, green and blue and drops alpha, so 0xFF102030 becomes 0x102030.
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

// Compares both 3 x 3 halves exactly, with no tolerance, so any rounding of a weight makes the
// matrices differ.
bool SameMatrix(const methods::MethodMatrix& a, const methods::MethodMatrix& b)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (a.left[r][c] != b.left[r][c] || a.right[r][c] != b.right[r][c]) return false;
    return true;
}

class StudioMatrixTest : public ::testing::Test {
protected:
    // Settings go to an INI file in the temporary folder, so each test starts with none kept; dir
    // must stay declared before settings, because members are built in declaration order and
    // settings needs its path.
    StudioMatrixTest() : settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat)
    {
        WriteBmp32File(Scene(40, 30, 1), dir / "l.bmp");
        WriteBmp32File(Scene(40, 30, 2), dir / "r.bmp");
        Make();
    }

    // Reassigning destroys any earlier window, and a new one on the same settings is how a next
    // start is checked; the large preview limit keeps the 40 x 30 pair unreduced, so the shown
    // picture can be compared with the full-size result.
    void Make()
    {
        window = std::make_unique<StudioWindow>(dialogs, settings);
        window->SetPreviewLimit(QSize(4000, 4000));
        window->show();
    }

    // Waits up to 60 seconds for background work; an ASSERT here leaves only this helper, so a
    // timeout fails the test without stopping the caller.
    void Wait() { ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy(); }, 60000)); }

    template <class T>
    T* Control(const QString& name)
    {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    void ExpectShowsTheResult()
    {
        // Runs the window's job, with an empty output name, through the pipeline directly and
        // compares its picture with the view's.
        const pipeline::PairOutcome made = pipeline::MakePairPicture(window->Job(""));
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        EXPECT_TRUE(PicturesEqual(made.picture, FromImage(window->View().Picture())));
    }

    TempFolder dir;
    ScriptedDialogs dialogs;
    QSettings settings;
    std::unique_ptr<StudioWindow> window;
};

TEST(MatrixOfMethod, CopiedChannelsAreRowsOfOne)
{
    // A channel copied whole is a row with one 1: red-cyan takes red from the left view and green
    // and blue from the right, while green-magenta takes green from the left and red and blue from
    // the right.
    const methods::MethodMatrix color = studio::MatrixOfMethod({methods::FindMethod("color"), methods::Glasses::RedCyan, {}});
    EXPECT_TRUE(SameMatrix(color, {{{1, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
    const methods::MethodMatrix greenMagenta =
        studio::MatrixOfMethod({methods::FindMethod("color"), methods::Glasses::GreenMagenta, {}});
    EXPECT_TRUE(SameMatrix(greenMagenta, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}));
    const methods::MethodInfo* dubois = methods::FindMethod("dubois");
    EXPECT_TRUE(SameMatrix(studio::MatrixOfMethod({dubois, methods::Glasses::AmberBlue, {}}),
                           *dubois->matrices[static_cast<std::size_t>(methods::Glasses::AmberBlue)]));
}

TEST_F(StudioMatrixTest, OwnMatrixIsShownUndoneKeptAndSavedAsZorvelCli)
{
    window->OpenFiles({dir / "l.bmp", dir / "r.bmp"});
    Wait();
    ASSERT_TRUE(window->HasPair());
    // The box's index is the method's position in AllMethods, found by pointer difference, so the
    // box must list the methods in that order.
    Control<QComboBox>("methodBox")->setCurrentIndex(
        static_cast<int>(methods::FindMethod("dubois") - methods::AllMethods().data()));
    auto* own = Control<QCheckBox>("ownMatrixBox");
    auto* weight = Control<QDoubleSpinBox>("matrixL00");
    EXPECT_FALSE(weight->isEnabled());
    // Entry 0 is for the glasses a fresh window starts with; the spin box rounds to its decimals,
    // hence the tolerance, while the adjustment's matrix below must match exactly.
    const methods::MethodMatrix& duboisMatrix = *methods::FindMethod("dubois")->matrices[0];
    EXPECT_NEAR(weight->value(), duboisMatrix.left[0][0], 1e-4);  // the method's weights, shown

    // Checking the box copies the method's weights into the adjustment and disables the method
    // box.
    own->click();
    ASSERT_TRUE(window->CurrentAdjustment().matrix);
    EXPECT_TRUE(SameMatrix(*window->CurrentAdjustment().matrix, duboisMatrix));  // exactly the method's
    EXPECT_FALSE(Control<QComboBox>("methodBox")->isEnabled());
    // The names read as side, row, column: matrixL00 is left[0][0] and matrixR21 is right[2][1].
    // Each edit applies at once, with no Wait.
    weight->setValue(0.25);
    Control<QDoubleSpinBox>("matrixR21")->setValue(-0.5);
    methods::MethodMatrix expected = duboisMatrix;
    expected.left[0][0] = 0.25;
    expected.right[2][1] = -0.5;
    ASSERT_TRUE(window->CurrentAdjustment().matrix);
    EXPECT_TRUE(SameMatrix(*window->CurrentAdjustment().matrix, expected));
    ExpectShowsTheResult();
    const TBitmap ownResult = FromImage(window->View().Picture());

    // Saving writes the weights beside the result; zorvel-cli reads them to the same bytes.
    window->SaveTo(dir / "studio.png");
    Wait();
    const std::string line = Control<QLineEdit>("commandLine")->text().toStdString();
    EXPECT_NE(line.find(" --matrix " + dir / "studio_matrix.txt"), std::string::npos) << line;
    EXPECT_EQ(line.find("--method"), std::string::npos) << line;
    EXPECT_TRUE(SameMatrix(methods::ParseMatrixText(ReadText(dir / "studio_matrix.txt")), expected));
    // These are the window's arguments for the same job, writing cli.png; equal bytes check the
    // encoding as well as the pixels.
    std::vector<std::string> args = pipeline::CliArguments(window->Job(dir / "cli.png"), dir / "studio_matrix.txt");
    args.erase(args.begin());
    const Outcome run = RunCli(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadBytes(dir / "studio.png") == ReadBytes(dir / "cli.png"));

    // Kept for the next start.
    Make();
    ASSERT_TRUE(window->CurrentAdjustment().matrix);
    EXPECT_TRUE(SameMatrix(*window->CurrentAdjustment().matrix, expected));
    window->OpenFiles({dir / "l.bmp", dir / "r.bmp"});
    Wait();
    EXPECT_TRUE(PicturesEqual(ownResult, FromImage(window->View().Picture())));

    // Each change is a step: back to the method's weights, then to the method itself.
    weight = Control<QDoubleSpinBox>("matrixL00");
    weight->setValue(1);
    ASSERT_EQ(window->History().count(), 1);
    window->History().undo();
    EXPECT_TRUE(SameMatrix(*window->CurrentAdjustment().matrix, expected));
    EXPECT_NEAR(weight->value(), 0.25, 1e-9);
    // Unchecking also removes the kept matrix from the settings.
    Control<QCheckBox>("ownMatrixBox")->click();
    EXPECT_FALSE(window->CurrentAdjustment().matrix);
    EXPECT_FALSE(settings.contains("matrix"));
    ExpectShowsTheResult();
    window->History().undo();
    ASSERT_TRUE(window->CurrentAdjustment().matrix);
    EXPECT_TRUE(Control<QCheckBox>("ownMatrixBox")->isChecked());
    EXPECT_TRUE(PicturesEqual(ownResult, FromImage(window->View().Picture())));
}

}  // namespace
}  // namespace zorvel::testing
