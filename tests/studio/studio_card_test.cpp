// Zorvel Studio on a card's scan: the photographs found off the window's
// thread and outlined, their boxes corrected with the mouse, the keyboard
// and the numbers, the pair made from them and saved byte for byte as the
// window's zorvel-cli call makes it; failures told, the current work kept.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "pipeline/CliCommand.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "support/PixelAssertions.h"
#include "support/ScriptedDialogs.h"
#include "studio/CardPanel.h"
#include "studio/PairView.h"
#include "studio/StudioWindow.h"

namespace zorvel::testing {
namespace {

using pipeline::CardBoxes;
using studio::StudioWindow;

const char* const kCard = "cards/sgr-demo1-small.jpg";

std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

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

// The boxes the search finds on the scan, as the pipeline gives them.
CardBoxes FoundBoxes(const std::string& scan)
{
    pipeline::PairJob job;
    job.pair.left = scan;
    const pipeline::CardScan found = pipeline::ReadCardScan(job, 4000, 4000);
    return {cards::BoxOfCorners(found.found.left), cards::BoxOfCorners(found.found.right)};
}

class StudioCardTest : public ::testing::Test {
protected:
    StudioCardTest() : settings(QString::fromStdString(dir / "settings.ini"), QSettings::IniFormat)
    {
        window = std::make_unique<StudioWindow>(dialogs, settings);
        window->SetPreviewLimit(QSize(4000, 4000));
        window->resize(1000, 700);
        window->show();
    }

    void Wait() { ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy(); }, 60000)); }

    template <class T>
    T* Control(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    void OpenCard(const std::string& scan)
    {
        dialogs.openFilesAnswers.push_back({scan});
        Control<QAction>("openCardAction")->trigger();
        Wait();
    }

    void MakePair()
    {
        Control<QPushButton>("cardMakeButton")->click();
        Wait();
    }

    // Saved by the window, and by zorvel-cli called as the window says: the same bytes.
    void ExpectSavedAsZorvelCli()
    {
        window->SaveTo(dir / "studio.png");
        Wait();
        ASSERT_TRUE(Exists(dir / "studio.png"));
        std::vector<std::string> args = pipeline::CliArguments(window->Job(dir / "cli.png"));
        args.erase(args.begin());
        const Outcome run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ReadBytes(dir / "studio.png") == ReadBytes(dir / "cli.png"));
    }

    // The window shows the pipeline's own result of its job (the copy is at full size).
    void ExpectShowsTheResult()
    {
        const pipeline::PairOutcome made = pipeline::MakePairPicture(window->Job(""));
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        EXPECT_TRUE(PicturesEqual(made.picture, FromImage(window->View().Picture())));
    }

    std::string CommandLine() { return Control<QLineEdit>("commandLine")->text().toStdString(); }

    TempFolder dir;
    ScriptedDialogs dialogs;
    QSettings settings;
    std::unique_ptr<StudioWindow> window;
};

TEST_F(StudioCardTest, FoundPhotographsMakeThePairZorvelCliMakes)
{
    OpenCard(Data(kCard));
    ASSERT_TRUE(window->ShowingCard());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_NE(dialogs.log[0].find("open-files: "), std::string::npos);
    const CardBoxes found = FoundBoxes(Data(kCard));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(window->Card().Boxes()[i].x, found[i].x);
        EXPECT_EQ(window->Card().Boxes()[i].width, found[i].width);
        EXPECT_EQ(window->Card().Boxes()[i].degrees, found[i].degrees);
    }
    EXPECT_FALSE(window->HasPair());  // nothing is made before the boxes are accepted

    MakePair();
    ASSERT_TRUE(window->HasPair());
    EXPECT_FALSE(window->ShowingCard());
    EXPECT_EQ(CommandLine().rfind("zorvel-cli --card " + Data(kCard) + " -o ", 0), 0u) << CommandLine();
    EXPECT_EQ(CommandLine().find("--card-boxes"), std::string::npos);
    EXPECT_EQ(dialogs.log.size(), 1u);
    ExpectShowsTheResult();
    ExpectSavedAsZorvelCli();

    // An adjustment of the card's pair is one more step, shown and saved alike.
    Control<QSpinBox>("dxBox")->setValue(-6);
    ASSERT_EQ(window->History().count(), 1);
    ExpectShowsTheResult();
    ExpectSavedAsZorvelCli();
}

TEST_F(StudioCardTest, BoxesMovedByHandAreCutAndGivenToZorvelCli)
{
    OpenCard(Data(kCard));
    ASSERT_TRUE(window->ShowingCard());
    studio::CardView& view = window->Card().View();
    const CardBoxes found = window->Card().Boxes();

    // The keyboard: Shift+Right moves the left box 10 pixels, Ctrl+Up makes it 1 pixel lower.
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
    CardBoxes boxes = window->Card().Boxes();
    EXPECT_TRUE(window->Card().ByHand());
    EXPECT_NEAR(boxes[0].x, found[0].x + 10, 0.5 + std::fabs(found[0].degrees));
    EXPECT_NEAR(boxes[0].height, found[0].height - 1, 0.6);
    EXPECT_EQ(boxes[0].x, std::round(boxes[0].x));  // whole pixels, as the command line gives them

    // The mouse: the right box dragged 30 view pixels to the left.
    const cards::CardBox right = boxes[1];
    const QPointF centre = view.ToView(right.x + right.width / 2, right.y + right.height / 2);
    const double perPixel = view.ToView(1, 0).x() - view.ToView(0, 0).x();
    const QPointF to = centre - QPointF(30, 0);
    QMouseEvent press(QEvent::MouseButtonPress, centre, view.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, to, view.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, to, view.mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QApplication::sendEvent(&view, &move);
    QApplication::sendEvent(&view, &release);
    boxes = window->Card().Boxes();
    EXPECT_NEAR(boxes[1].x, right.x - 30 / perPixel, 1);
    EXPECT_EQ(boxes[1].width, right.width);

    // The numbers: the left box 20 pixels narrower.
    Control<QSpinBox>("cardLeftW")->setValue(static_cast<int>(boxes[0].width) - 20);
    EXPECT_EQ(window->Card().Boxes()[0].width, boxes[0].width - 20);
    boxes = window->Card().Boxes();

    MakePair();
    ASSERT_TRUE(window->HasPair());
    EXPECT_NE(CommandLine().find("--card-boxes " + pipeline::CardBoxesText(boxes)), std::string::npos)
        << CommandLine();
    ExpectShowsTheResult();
    ExpectSavedAsZorvelCli();
    // The pair differs from the one of the boxes found.
    pipeline::PairJob searched = window->Job("");
    searched.cardBoxes.reset();
    const pipeline::PairOutcome asFound = pipeline::MakePairPicture(searched);
    ASSERT_EQ(asFound.status, pipeline::PairOutcome::Status::Made);
    EXPECT_FALSE(PicturesEqual(asFound.picture, FromImage(window->View().Picture())));

    // Back to the boxes: the ones set by hand are still there; "as found" restores the search's.
    Control<QAction>("cardBoxesAction")->trigger();
    ASSERT_TRUE(window->ShowingCard());
    EXPECT_EQ(window->Card().Boxes()[0].width, boxes[0].width);
    Control<QPushButton>("cardFoundButton")->click();
    EXPECT_FALSE(window->Card().ByHand());
    EXPECT_EQ(window->Card().Boxes()[1].x, found[1].x);
}

TEST_F(StudioCardTest, FailuresAreToldAndTheWorkStays)
{
    // A pair open first.
    WriteBmp32File(Scene(40, 30, 1), dir / "l.bmp");
    WriteBmp32File(Scene(40, 30, 2), dir / "r.bmp");
    window->OpenFiles({dir / "l.bmp", dir / "r.bmp"});
    Wait();
    ASSERT_TRUE(window->HasPair());
    const std::string pairLine = CommandLine();

    // A picture that is no card: no two photographs.
    TBitmap blank;
    blank.SetSize(300, 150);
    WriteBmp32File(blank, dir / "blank.bmp");
    OpenCard(dir / "blank.bmp");
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[1].rfind("error: Cannot open the card " + dir / "blank.bmp" +
                                       ":\nNo two photographs found on the card",
                                   0),
              0u)
        << dialogs.log[1];
    EXPECT_FALSE(window->ShowingCard());
    EXPECT_EQ(CommandLine(), pairLine);

    // A file that cannot be read.
    OpenCard(dir / "missing.jpg");
    ASSERT_EQ(dialogs.log.size(), 4u);
    EXPECT_EQ(dialogs.log[3].rfind("error: Cannot open the card " + dir / "missing.jpg", 0), 0u) << dialogs.log[3];
    EXPECT_EQ(CommandLine(), pairLine);

    // Boxes too small to align: told, the boxes stay to be corrected, the pair stays.
    OpenCard(Data(kCard));
    ASSERT_TRUE(window->ShowingCard());
    Control<QSpinBox>("cardLeftW")->setValue(3);
    Control<QSpinBox>("cardLeftH")->setValue(3);
    MakePair();
    ASSERT_EQ(dialogs.log.size(), 6u);
    EXPECT_EQ(dialogs.log[5].rfind("error: Cannot make the pair from the card " + Data(kCard) + ":\n", 0), 0u)
        << dialogs.log[5];
    EXPECT_TRUE(window->ShowingCard());
    EXPECT_EQ(window->Card().Boxes()[0].width, 3);
    Control<QPushButton>("cardLeaveButton")->click();
    EXPECT_FALSE(window->ShowingCard());
    EXPECT_EQ(CommandLine(), pairLine);
}

}  // namespace
}  // namespace zorvel::testing
