// The band run: its offsets must be the window join's, its methods those of
// whole pictures.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "methods/Methods.h"
#include "pipeline/PairJob.h"
#include "support/PixelAssertions.h"
#include "support/RecipePictures.h"
#include "support/TempFolder.h"
#include "workspace/Operations.h"

namespace zorvel::testing {
namespace {

using pipeline::PairNames;
using Status = pipeline::PairOutcome::Status;

// Makes the pair's result in its output file.
void MakeFile(const PairNames& pair, const pipeline::RecipeSettings& recipe, int threads)
{
    pipeline::PairJob job;
    job.pair = pair;
    job.recipe = recipe;
    job.threads = threads;
    const pipeline::PairOutcome outcome = pipeline::MakePair(job);
    ASSERT_EQ(outcome.status, Status::Made) << outcome.reason;
}

// The band run against the window's join: the vertical offset moves which
// right rows the bands hold, the join's dy which right row each left row
// meets. Bands are 16 rows at this width; the offsets cross their edges and
// the picture's.
TEST(BandRun, OffsetsAreTheWindowJoins)
{
    constexpr int kWidth = 4100;
    constexpr int kHeight = 53;
    TempFolder dir;
    const TBitmap left = Scene(kWidth, kHeight, 3);
    const TBitmap right = Scene(kWidth, kHeight, 4);
    WriteBmp32File(left, dir / "l.bmp");
    WriteBmp32File(right, dir / "r.bmp");
    for (const int dy : {-10000, -53, -52, -17, -16, -1, 0, 1, 15, 16, 33, 52, 53, 10000})
        for (const int dx : {0, -5})
            for (const int threads : {1, 2}) {
                SCOPED_TRACE("dy " + std::to_string(dy) + ", dx " + std::to_string(dx) + ", threads " +
                             std::to_string(threads));
                pipeline::RecipeSettings recipe;
                recipe.dy = dy;
                recipe.dx = dx;
                recipe.level = 90;
                MakeFile(PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"}, recipe, threads);
                Recipe window;
                window.dy = dy;
                window.dx = dx;
                window.level = 90;
                EXPECT_TRUE(PicturesEqual(WindowRecipe(left, right, window), ReadBmpFile(dir / "o.bmp")));
            }
}

// What the band run must make with a method: the method's rows over the
// whole pictures, the right one moved by the offsets, then level and shift.
TBitmap WholeMethod(const TBitmap& leftView, const TBitmap& rightView, const pipeline::RecipeSettings& recipe)
{
    const TBitmap& left = recipe.swap ? rightView : leftView;
    const TBitmap& right = recipe.swap ? leftView : rightView;
    const methods::AnaglyphKernel kernel(recipe.method);
    TBitmap result;
    result.SetSize(left.Width(), left.Height());
    for (int y = 0; y < left.Height(); ++y) {
        const int row = RightRowOf(y, recipe.dy, left.Height());
        std::uint32_t* out = result.MutableRow(y);
        methods::MakeAnaglyphRow(kernel, left.Row(y), row < 0 ? nullptr : right.Row(row), out, left.Width(), recipe.dx);
        methods::ScaleLevels(out, left.Width(), recipe.level);
    }
    SilentPassObserver silent;
    if (recipe.shift) WrapLevels(result, *recipe.shift, silent);
    return result;
}

TEST(BandRun, MethodsWithOffsetsLevelShiftAndSwap)
{
    constexpr int kWidth = 4100;
    constexpr int kHeight = 40;
    TempFolder dir;
    const TBitmap left = Scene(kWidth, kHeight, 5);
    const TBitmap right = Scene(kWidth, kHeight, 6);
    WriteBmp32File(left, dir / "l.bmp");
    WriteBmp32File(right, dir / "r.bmp");
    struct Case {
        const char* method;
        methods::Glasses glasses;
        int dx, dy, level, shift;  // shift -1: none
        bool swap;
        bool customMatrix;
    } const cases[] = {
        {"dubois", methods::Glasses::RedCyan, 3, -17, 80, 10, false, false},
        {"dubois", methods::Glasses::AmberBlue, 0, 0, 100, -1, true, false},
        {"half-color", methods::Glasses::GreenMagenta, -2, 20, 100, -1, true, false},
        {"gray", methods::Glasses::AmberBlue, -4099, 1, 55, 254, false, false},
        {"color", methods::Glasses::GreenMagenta, 1, 39, 100, -1, false, false},
        {"color", methods::Glasses::RedCyan, 0, 0, 100, -1, false, true},
    };
    for (const Case& c : cases)
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.method) + " " + methods::InfoOf(c.glasses).name + (c.swap ? " swapped" : "") +
                         (c.customMatrix ? " matrix" : "") + ", threads " + std::to_string(threads));
            pipeline::RecipeSettings recipe;
            recipe.method.method = methods::FindMethod(c.method);
            recipe.method.glasses = c.glasses;
            if (c.customMatrix)
                recipe.method.matrix = methods::MethodMatrix{{{0.3, 0.3, 0.3}, {0, 0, 0}, {0, 0, 0}},
                                                             {{0, 0, 0}, {-0.2, 1.2, 0}, {0, 0.1, 0.9}}};
            recipe.dx = c.dx;
            recipe.dy = c.dy;
            recipe.level = static_cast<std::uint8_t>(c.level);
            if (c.shift >= 0) recipe.shift = static_cast<std::uint8_t>(c.shift);
            recipe.swap = c.swap;
            MakeFile(PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"}, recipe, threads);
            EXPECT_TRUE(PicturesEqual(WholeMethod(left, right, recipe), ReadBmpFile(dir / "o.bmp")));
        }
}

TEST(BandRun, SizeMismatchWritesNothing)
{
    TempFolder dir;
    WriteBmp32File(Scene(8, 5, 1), dir / "l.bmp");
    WriteBmp32File(Scene(8, 6, 2), dir / "r.bmp");
    pipeline::PairJob job;
    job.pair = PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"};
    const pipeline::PairOutcome outcome = pipeline::MakePair(job);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.reason, "the pictures differ in size: 8 x 5 and 8 x 6 pixels");
    EXPECT_FALSE(std::filesystem::exists(dir / "o.bmp"));
}

}  // namespace
}  // namespace zorvel::testing
