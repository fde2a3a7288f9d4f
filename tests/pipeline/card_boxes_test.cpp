// A card's photographs at boxes set by hand: the boxes' text as zorvel-cli
// takes it, the pixels cut at them, and the window's copy of the card's pair.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/BmpWriter.h"
#include "pipeline/CardBoxes.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/RecipePictures.h"
#include "support/TempFolder.h"

namespace zorvel::testing {
namespace {

using pipeline::CardBoxes;
using pipeline::PairJob;

std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

TEST(CardBoxes, TextReadsBackAsWritten)
{
    const struct {
        const char* text;
        CardBoxes boxes;
    } cases[] = {
        {"10,5,40,30,70,6,41,29", {{{10, 5, 40, 30, 0}, {70, 6, 41, 29, 0}}}},
        {"10.5,-1,40,30,0,70,6,41,29,-1.25", {{{10.5, -1, 40, 30, 0}, {70, 6, 41, 29, -1.25}}}},
        {"0.1,2,3,4,0.3,5,6,7,8,0", {{{0.1, 2, 3, 4, 0.3}, {5, 6, 7, 8, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CardBoxes read = pipeline::ParseCardBoxes(c.text);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read[i].x, c.boxes[i].x);
            EXPECT_EQ(read[i].y, c.boxes[i].y);
            EXPECT_EQ(read[i].width, c.boxes[i].width);
            EXPECT_EQ(read[i].height, c.boxes[i].height);
            EXPECT_EQ(read[i].degrees, c.boxes[i].degrees);
        }
        EXPECT_EQ(pipeline::CardBoxesText(read), c.text);
    }
    // Any double comes back as itself.
    CardBoxes odd{{{1.0 / 3, 2.0 / 7, 100.125, 50, 0.1 + 0.2}, {400, 1, 2, 3, -44.999999}}};
    const CardBoxes back = pipeline::ParseCardBoxes(pipeline::CardBoxesText(odd));
    EXPECT_EQ(back[0].x, odd[0].x);
    EXPECT_EQ(back[0].degrees, odd[0].degrees);
    EXPECT_EQ(back[1].degrees, odd[1].degrees);
}

TEST(CardBoxes, RefusesWhatIsNoBoxes)
{
    for (const char* text : {"", "1,2,3,4", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9,10,11", "1,2,3,x,5,6,7,8",
                             "1,2,3,4,5,6,7,", "1,2,3, 4,5,6,7,8", "1,2,0,4,5,6,7,8", "1,2,3,4,5,6,7,-8",
                             "1,2,3,4,46,5,6,7,8,0", "1,2,3,4,0,5,6,7,8,-45.5", "nan,2,3,4,5,6,7,8",
                             "1e300,2,3,4,5,6,7,8", "1,2,inf,4,5,6,7,8"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(pipeline::ParseCardBoxes(text), pipeline::CardBoxesError);
    }
}

TEST(CardBoxes, CornersAndBoxesAreTheSameRectangle)
{
    const cards::CardBox box{100, 40, 300, 200, 2.5};
    const cards::PhotoCorners corners = cards::CornersOfBox(box);
    // The top edge is as long as the box is wide and rises to the right.
    EXPECT_NEAR(corners[1].x - corners[0].x, 300 * std::cos(2.5 * 3.14159265358979323846 / 180), 1e-9);
    EXPECT_LT(corners[1].y, corners[0].y);
    const cards::CardBox back = cards::BoxOfCorners(corners);
    EXPECT_NEAR(back.x, box.x, 1e-9);
    EXPECT_NEAR(back.y, box.y, 1e-9);
    EXPECT_NEAR(back.width, box.width, 1e-9);
    EXPECT_NEAR(back.height, box.height, 1e-9);
    EXPECT_NEAR(back.degrees, box.degrees, 1e-9);
    // Unturned, the corners lie on the outer edges of the corner pixels.
    const cards::PhotoCorners flat = cards::CornersOfBox({10, 5, 40, 30, 0});
    EXPECT_DOUBLE_EQ(flat[0].x, 9.5);
    EXPECT_DOUBLE_EQ(flat[0].y, 4.5);
    EXPECT_DOUBLE_EQ(flat[2].x, 49.5);
    EXPECT_DOUBLE_EQ(flat[2].y, 34.5);
}

// Unturned boxes cut exactly the scan's pixels they cover.
TEST(CardBoxes, HandSetBoxesCutTheirPixels)
{
    const TempFolder dir;
    const TBitmap scan = Scene(120, 50, 7);
    WriteBmp32File(scan, dir / "scan.bmp");
    PairJob job;
    job.pair = pipeline::PairNames{dir / "scan.bmp", "", ""};
    job.card = true;
    job.cardBoxes = CardBoxes{{{3, 4, 50, 40, 0}, {64, 0, 56, 50, 0}}};
    const cards::CardPhotographs photos = pipeline::ReadCardPhotographs(job);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const cards::CardBox& box = (*job.cardBoxes)[i];
        const TBitmap& cut = i == 0 ? photos.leftPicture : photos.rightPicture;
        ASSERT_EQ(cut.Width(), box.width);
        ASSERT_EQ(cut.Height(), box.height);
        TBitmap expected;
        expected.SetSize(cut.Width(), cut.Height());
        for (int y = 0; y < cut.Height(); ++y)
            for (int x = 0; x < cut.Width(); ++x)
                expected.MutableRow(y)[x] = scan.Row(y + static_cast<int>(box.y))[x + static_cast<int>(box.x)];
        EXPECT_TRUE(PicturesEqual(cut, expected));
    }
    // A box reaching past the scan is refused, naming the scan's size.
    job.cardBoxes = CardBoxes{{{3, 4, 50, 40, 0}, {80, 0, 56, 50, 0}}};
    try {
        pipeline::ReadCardPhotographs(job);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_NE(std::string(error.what()).find("right photograph's box reaches outside the scan (120 x 50)"),
                  std::string::npos)
            << error.what();
    }
}

// At factor 1 the window's copy of a card's pair makes the card's very result,
// with the photographs found and with boxes set by hand; the scan's copy
// finds the same photographs as the run.
TEST(CardPreview, AtFullSizeIsTheCardsResult)
{
    PairJob job;
    job.pair = pipeline::PairNames{Data("cards/sgr-demo1-small.jpg"), "", ""};
    job.card = true;
    job.align.mode = pipeline::AlignSettings::Mode::On;
    const pipeline::CardScan scan = pipeline::ReadCardScan(job, 10000, 10000);
    EXPECT_EQ(scan.factor, 1);
    EXPECT_EQ(scan.screen.Width(), 600);
    for (const bool byHand : {false, true}) {
        SCOPED_TRACE(byHand ? "boxes set by hand" : "found");
        if (byHand) {
            cards::CardBox left = cards::BoxOfCorners(scan.found.left);
            cards::CardBox right = cards::BoxOfCorners(scan.found.right);
            left.x = std::round(left.x) + 4;
            left.width = std::round(left.width) - 8;
            right.y = std::round(right.y);
            job.cardBoxes = CardBoxes{left, right};
        }
        const pipeline::CardPreview preview = pipeline::ReadCardPreview(job, 10000, 10000);
        ASSERT_EQ(preview.pair.factor, 1);
        const pipeline::PairOutcome made = pipeline::MakePairPicture(job);
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        EXPECT_TRUE(PicturesEqual(pipeline::MakePreview(preview.pair, job, pipeline::ViewMode::Anaglyph), made.picture));
        ASSERT_TRUE(made.facts && made.facts->card && preview.facts.card);
        EXPECT_EQ(preview.facts.card->left[0].x, made.facts->card->left[0].x);
        EXPECT_EQ(preview.facts.card->right[2].y, made.facts->card->right[2].y);
        EXPECT_EQ(preview.facts.dyPx, made.facts->dyPx);
        if (!byHand) {
            EXPECT_EQ(scan.found.left[0].x, made.facts->card->left[0].x);
        }
    }
}

}  // namespace
}  // namespace zorvel::testing
