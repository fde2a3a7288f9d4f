// The reduced copy a window shows: read once, redrawn for each setting, and
// at factor 1 the very result the pipeline makes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/BmpWriter.h"
#include "methods/Methods.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/RecipePictures.h"
#include "support/TempFolder.h"

namespace zorvel::testing {
namespace {

using pipeline::PairJob;
using pipeline::PreviewPair;
using pipeline::ViewMode;

// Path of a file under the folder named by the ZORVEL_TEST_DATA macro.
std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// A job with no output name, as a window uses it.
PairJob JobOf(const std::string& left, const std::string& right)
{
    PairJob job;
    job.pair = pipeline::PairNames{left, right, ""};
    return job;
}

struct RecipeCase {
    const char* name;
    const char* method;
    methods::Glasses glasses;
    int dx;
    int dy;
    bool swap;
};

TEST(PairPreview, AtFactorOneTheAnaglyphIsThePipelinesResult)
{
    TempFolder dir;
    WriteBmp32File(Scene(37, 23, 1), dir / "l.bmp");
    WriteBmp32File(Scene(37, 23, 2), dir / "r.bmp");
    PairJob job = JobOf(dir / "l.bmp", dir / "r.bmp");
    // 37 × 23 fits within 100 × 100, so the preview is not reduced.
    const PreviewPair pair = pipeline::ReadPreviewPair(job, 100, 100);
    ASSERT_EQ(pair.factor, 1);
    const RecipeCase cases[] = {
        {"plain", "color", methods::Glasses::RedCyan, 0, 0, false},
        {"offsets", "color", methods::Glasses::RedCyan, 5, -3, false},
        {"dubois amber swapped", "dubois", methods::Glasses::AmberBlue, -7, 2, true},
        {"gray green-magenta", "gray", methods::Glasses::GreenMagenta, 40, 0, false},
    };
    // The pair read once is reused for every recipe; only the job's settings change between draws.
    for (const RecipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        job.recipe.method.method = methods::FindMethod(c.method);
        job.recipe.method.glasses = c.glasses;
        job.recipe.dx = c.dx;
        job.recipe.dy = c.dy;
        job.recipe.swap = c.swap;
        const pipeline::PairOutcome made = pipeline::MakePairPicture(job);
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        // At factor 1, the preview drawn from the read pair must equal MakePairPicture's result
        // exactly.
        EXPECT_TRUE(PicturesEqual(made.picture, pipeline::MakePreview(pair, job, ViewMode::Anaglyph)));
    }
}

TEST(PairPreview, ReducesByTheSmallestWholeFactorWithBlockMeans)
{
    TempFolder dir;
    // 5 x 3: with factor 2 the right column and the bottom row are blocks of their own.
    const TBitmap left = MakePicture({{{0, 0, 0}, {2, 4, 6}, {10, 20, 30}, {20, 40, 60}, {200, 100, 50}},
                                      {{4, 8, 12}, {6, 12, 18}, {30, 60, 90}, {40, 80, 120}, {0, 0, 0}},
                                      {{1, 1, 1}, {2, 2, 2}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}}});
    WriteBmp32File(left, dir / "l.bmp");
    WriteBmp32File(left, dir / "r.bmp");
    // Trace: factor 1 keeps 5 × 3, which is more than 3 × 2. Factor 2 gives ceil(5/2) = 3 columns
    // and ceil(3/2) = 2 rows, which fits.
    const PreviewPair pair = pipeline::ReadPreviewPair(JobOf(dir / "l.bmp", dir / "r.bmp"), 3, 2);
    EXPECT_EQ(pair.factor, 2);
    // The full size is kept alongside the reduced views.
    EXPECT_EQ(pair.fullWidth, 5);
    EXPECT_EQ(pair.fullHeight, 3);
    // Each pixel is the mean of its block. Top left: (0+2+4+6)/4 = 3, (0+4+8+12)/4 = 6,
    // (0+6+12+18)/4 = 9. The right column averages only its 2 pixels: (200+0)/2 = 100. The bottom
    // right pixel is a block of 1.
    const TBitmap expected = MakePicture({{{3, 6, 9}, {25, 50, 75}, {100, 50, 25}},  //
                                          {{2, 2, 2}, {8, 8, 8}, {9, 9, 9}}});       // (1.5 rounds up)
    EXPECT_TRUE(PicturesEqual(expected, pair.left));
    EXPECT_TRUE(PicturesEqual(expected, pair.right));
}

TEST(PairPreview, FailsWithThePipelinesReasons)
{
    TempFolder dir;
    WriteBmp32File(Scene(8, 6, 1), dir / "l.bmp");
    WriteBmp32File(Scene(9, 6, 2), dir / "wide.bmp");
    // The failures: views of different widths, a missing left, a missing right, and a single plain
    // picture with no second view.
    const std::vector<PairJob> jobs = {
        JobOf(dir / "l.bmp", dir / "wide.bmp"),
        JobOf(dir / "missing.bmp", dir / "l.bmp"),
        JobOf(dir / "l.bmp", dir / "missing.bmp"),
        JobOf(dir / "l.bmp", ""),  // a plain picture is no stereo file
    };
    for (const PairJob& job : jobs) {
        SCOPED_TRACE(job.pair.Names());
        const pipeline::PairOutcome made = pipeline::MakePairPicture(job);
        // The pipeline's failure comes first, and its reason is what the preview must match.
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Failed);
        try {
            pipeline::ReadPreviewPair(job, 100, 100);
            // Reaching this line means the read did not throw, which is itself a failure.
            ADD_FAILURE() << "read";
        } catch (const PlatformError&) {
            // The reason is built from the caught exception the same way the pipeline builds its
            // own.
            EXPECT_EQ(pipeline::FailureReason(std::current_exception()), made.reason);
        }
    }
}

TEST(PairPreview, ReadsAnMpoWithItsOwnOffset)
{
    // An empty right name: the MPO gives both views and an offset of its own, which the preview
    // must apply like the pipeline does.
    PairJob job = JobOf(Data("stereo/pair_le.mpo"), "");
    // The 4000 × 4000 limit keeps the views at factor 1.
    const PreviewPair pair = pipeline::ReadPreviewPair(job, 4000, 4000);
    ASSERT_EQ(pair.factor, 1);
    const pipeline::PairOutcome made = pipeline::MakePairPicture(job);
    ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
    EXPECT_TRUE(PicturesEqual(made.picture, pipeline::MakePreview(pair, job, ViewMode::Anaglyph)));
}

TEST(PairPreview, AlignedAtFactorOneIsTheAlignedRunsResult)
{
    PairJob job = JobOf(Data("realpairs/3ds-sugarshack_l.jpg"), Data("realpairs/3ds-sugarshack_r.jpg"));
    // The pair is read before any alignment setting. Alignment is applied later through
    // AlignPreview, using the facts of the full run.
    const PreviewPair pair = pipeline::ReadPreviewPair(job, 4000, 4000);
    job.align.mode = pipeline::AlignSettings::Mode::On;
    job.align.windowAuto = true;
    job.recipe.dx = 3;
    const pipeline::PairOutcome made = pipeline::MakePairPicture(job);
    ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
    ASSERT_TRUE(made.facts && made.facts->aligned);
    // A nonzero window shift makes sure the stereo window is part of what is compared.
    EXPECT_NE(made.facts->windowShiftPx, 0);
    const PreviewPair aligned = pipeline::AlignPreview(pair, *made.facts);
    EXPECT_TRUE(PicturesEqual(made.picture, pipeline::MakePreview(aligned, job, ViewMode::Anaglyph)));
    // At half size the views are cut to about half the common area.
    const PreviewPair half = pipeline::AlignPreview(pipeline::ReadPreviewPair(job, 320, 240), *made.facts);
    // The reduced views come within 2 pixels of half the aligned result, which allows for rounding
    // at the edges.
    EXPECT_NEAR(half.left.Width(), made.picture.Width() / 2.0, 2);
    EXPECT_NEAR(half.left.Height(), made.picture.Height() / 2.0, 2);
}

TEST(PairPreview, ViewModesPlaceTheShiftedViews)
{
    PreviewPair pair;
    pair.left = MakePicture({{{10, 10, 10}, {20, 20, 20}, {30, 30, 30}}});
    pair.right = MakePicture({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}});
    pair.fullWidth = 3;
    pair.fullHeight = 1;
    PairJob job;
    job.recipe.dx = 1;
    // With dx 1, the right view moves one column left and a black column fills its right edge.
    const TBitmap right = MakePicture({{{4, 5, 6}, {7, 8, 9}, {0, 0, 0}}});
    const TBitmap left = pair.left.Share();
    EXPECT_TRUE(PicturesEqual(left, pipeline::MakePreview(pair, job, ViewMode::LeftOnly)));
    EXPECT_TRUE(PicturesEqual(right, pipeline::MakePreview(pair, job, ViewMode::RightOnly)));
    // Side by side puts left then right, cross-eyed puts right then left, and over-under stacks
    // left above right.
    EXPECT_TRUE(PicturesEqual(MakePicture({{{10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {4, 5, 6}, {7, 8, 9}, {0, 0, 0}}}),
                              pipeline::MakePreview(pair, job, ViewMode::SideBySide)));
    EXPECT_TRUE(PicturesEqual(MakePicture({{{4, 5, 6}, {7, 8, 9}, {0, 0, 0}, {10, 10, 10}, {20, 20, 20}, {30, 30, 30}}}),
                              pipeline::MakePreview(pair, job, ViewMode::CrossEyed)));
    EXPECT_TRUE(PicturesEqual(MakePicture({{{10, 10, 10}, {20, 20, 20}, {30, 30, 30}}, {{4, 5, 6}, {7, 8, 9}, {0, 0, 0}}}),
                              pipeline::MakePreview(pair, job, ViewMode::OverUnder)));
    // Difference per channel: 10−4 = 6, 10−5 = 5, 10−6 = 4; then 20−7 = 13, 20−8 = 12, 20−9 = 11;
    // then 30−0 = 30 against the black column.
    EXPECT_TRUE(PicturesEqual(MakePicture({{{6, 5, 4}, {13, 12, 11}, {30, 30, 30}}}),
                              pipeline::MakePreview(pair, job, ViewMode::Difference)));
    // Swapped, the right view is the left one shifted; offsets are divided by the factor.
    job.recipe.swap = true;
    pair.factor = 2;
    job.recipe.dx = 2;
    // dx 2 at factor 2 gives 1 preview column. Swapped, the right view is the left picture moved
    // one column: 20, 30, then black.
    EXPECT_TRUE(PicturesEqual(MakePicture({{{20, 20, 20}, {30, 30, 30}, {0, 0, 0}}}),
                              pipeline::MakePreview(pair, job, ViewMode::RightOnly)));
}

}  // namespace
}  // namespace zorvel::testing
