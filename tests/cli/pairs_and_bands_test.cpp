// zorvel-cli's parts used directly: pair lists, folder pairing and the band
// run, whose offsets must be the window join's.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/PairList.h"
#include "cli/PairRun.h"
#include "cli/Progress.h"
#include "methods/Methods.h"
#include "workspace/Operations.h"
#include "platform/BmpReader.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

using cli::PairNames;

// Same helper as in the pair-list tests: three names per pair, one line each, for readable
// mismatches.
std::string Describe(const std::vector<PairNames>& pairs)
{
    std::string text;
    for (const PairNames& p : pairs) text += p.left + " | " + p.right + " | " + p.output + "\n";
    return text;
}

TEST(PairList, LinesCommentsAndResultNames)
{
    // Comment, blank and whitespace-only lines are dropped, the CRLF is trimmed and the
    // unterminated last line still counts; outputs are derived as RIGHTDIR/LEFTSTEM_RIGHTSTEM.bmp
    // or STEM_anaglyph.bmp.
    const std::vector<PairNames> pairs = cli::ParsePairList(
        "# header\tis\tskipped\n\nL/a.jpg\tR/b.JPG\r\n  \t \nx.bmp\ty\tout file.bmp\nS/pair.mpo\nlast\tline", "list");
    EXPECT_EQ(Describe(pairs),
              "L/a.jpg | R/b.JPG | R/a_b.bmp\n"
              "x.bmp | y | out file.bmp\n"
              "S/pair.mpo |  | S/pair_anaglyph.bmp\n"
              "last | line | last_line.bmp\n");
    for (const char* bad : {"a\t\n", "a\tb\tc\td\n", "a\t\tc\n", "\tb\n"}) {
        SCOPED_TRACE(bad);
        try {
            cli::ParsePairList(std::string("# ok\n") + bad, "list");
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "list line 2: expected LEFT<tab>RIGHT, LEFT<tab>RIGHT<tab>OUTPUT or STEREO_FILE");
        }
    }
}

TEST(PairList, FoldersListPicturesInCollationOrder)
{
    TempFolder dir;
    // Mixed-case extensions, non-pictures, a hidden file and no extension.
    for (const char* name : {"b.BMP", "A.jpg", "c.jpeg", "d.Jpeg", "notes.txt", ".hidden.bmp", "e.png", "f.TIF",
                             "g.tiff", "h.gif", "noext"})
        WriteText(dir / name, "x");
    std::filesystem::create_directory(dir / "folder.bmp");
    std::vector<std::string> expected;
    for (const char* name : {"A.jpg", "b.BMP", "c.jpeg", "d.Jpeg", "e.png", "f.TIF", "g.tiff"})
        expected.push_back(dir / name);
    // A trailing slash must not change the listed paths.
    EXPECT_EQ(cli::FolderPictures(dir.Path()), expected);
    EXPECT_EQ(cli::FolderPictures(dir.Path() + "/"), expected);
}

TEST(PairList, TwoPairsMayNotWriteOneFile)
{
    TempFolder dir;
    // The derived R/a_b.bmp of the first line collides with the second line's explicit output.
    WriteText(dir / "list", "a.bmp\tR/b.bmp\nc.bmp\td.bmp\tR/a_b.bmp\n");
    cli::CommandLine line;
    line.pairsFile = dir / "list";
    try {
        cli::PairsOf(line);
        ADD_FAILURE() << "accepted";
    } catch (const cli::UsageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "\"a.bmp + R/b.bmp\" and \"c.bmp + d.bmp\" would both be written to \"R/a_b.bmp\"");
    }
}

// The band run against the window's join: the vertical offset moves which
// right rows the bands hold, the join's dy which right row each left row
// meets. Bands are 16 rows at this width; the offsets cross their edges and
// the picture's.
TEST(BandRun, OffsetsAreTheWindowJoins)
{
    // Height 53 is three full 16-row bands plus 5 rows, so the last band is partial.
    constexpr int kWidth = 4100;
    constexpr int kHeight = 53;
    TempFolder dir;
    const TBitmap left = Scene(kWidth, kHeight, 3);
    const TBitmap right = Scene(kWidth, kHeight, 4);
    WriteBmp32File(left, dir / "l.bmp");
    WriteBmp32File(right, dir / "r.bmp");
    // Offsets beyond the picture both ways, one row short of it, on and beside band edges (15, 16,
    // 17), and in the middle, so right rows are taken from before, within and after each band.
    for (const int dy : {-10000, -53, -52, -17, -16, -1, 0, 1, 15, 16, 33, 52, 53, 10000})
        for (const int dx : {0, -5})
            for (const int threads : {1, 2}) {
                SCOPED_TRACE("dy " + std::to_string(dy) + ", dx " + std::to_string(dx) + ", threads " +
                             std::to_string(threads));
                cli::RecipeSettings recipe;
                recipe.dy = dy;
                recipe.dx = dx;
                recipe.level = 90;
                cli::ProgressLine progress(false, 1, 1);
                // Each run overwrites o.bmp, which is then read back and compared.
                cli::MakeAnaglyph(PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"}, recipe, threads, progress, 0);
                // The window's recipe gets the same offsets and level; WindowRecipe on the
                // in-memory pictures is the reference.
                Recipe window;
                window.dy = dy;
                window.dx = dx;
                window.level = 90;
                EXPECT_TRUE(PicturesEqual(WindowRecipe(left, right, window), ReadBmpFile(dir / "o.bmp")));
            }
}

// What the band run must make with a method: the method's rows over the
// whole pictures, the right one moved by the offsets, then level and shift.
TBitmap WholeMethod(TBitmap left, TBitmap right, const cli::RecipeSettings& recipe)
{
    // Swapping first means the offsets move what becomes the right picture.
    if (recipe.swap) std::swap(left, right);
    const methods::AnaglyphKernel kernel(recipe.method);
    TBitmap result;
    result.SetSize(left.Width(), left.Height());
    for (int y = 0; y < left.Height(); ++y) {
        // A negative row means the left row meets no right row; a null right row is passed so
        // MakeAnaglyphRow handles it.
        const int row = RightRowOf(y, recipe.dy, left.Height());
        std::uint32_t* out = result.MutableRow(y);
        methods::MakeAnaglyphRow(kernel, left.Row(y), row < 0 ? nullptr : right.Row(row), out, left.Width(), recipe.dx);
        // Level scales each finished row before any shift.
        methods::ScaleLevels(out, left.Width(), recipe.level);
    }
    SilentPassObserver silent;
    // The shift wraps levels over the whole result afterwards, and only when the recipe has one.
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
        // recipe.shift is set only for a non-negative value, so -1 leaves it empty.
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
            // The trace names method, glasses, swap, matrix and thread count to tell the cases
            // apart.
            SCOPED_TRACE(std::string(c.method) + " " + methods::InfoOf(c.glasses).name + (c.swap ? " swapped" : "") +
                         (c.customMatrix ? " matrix" : "") + ", threads " + std::to_string(threads));
            cli::RecipeSettings recipe;
            recipe.method.method = methods::FindMethod(c.method);
            recipe.method.glasses = c.glasses;
            // A matrix that is not a method's own, to check the band run carries the custom one.
            if (c.customMatrix)
                recipe.method.matrix = methods::MethodMatrix{{{0.3, 0.3, 0.3}, {0, 0, 0}, {0, 0, 0}},
                                                             {{0, 0, 0}, {-0.2, 1.2, 0}, {0, 0.1, 0.9}}};
            recipe.dx = c.dx;
            recipe.dy = c.dy;
            recipe.level = static_cast<std::uint8_t>(c.level);
            // Shift 254 is near the top of the byte range.
            if (c.shift >= 0) recipe.shift = static_cast<std::uint8_t>(c.shift);
            recipe.swap = c.swap;
            cli::ProgressLine progress(false, 1, 1);
            cli::MakeAnaglyph(PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"}, recipe, threads, progress, 0);
            EXPECT_TRUE(PicturesEqual(WholeMethod(left, right, recipe), ReadBmpFile(dir / "o.bmp")));
        }
}

TEST(BandRun, SizeMismatchWritesNothing)
{
    TempFolder dir;
    // Heights 5 and 6 differ; the run must throw PlatformError before creating o.bmp.
    WriteBmp32File(Scene(8, 5, 1), dir / "l.bmp");
    WriteBmp32File(Scene(8, 6, 2), dir / "r.bmp");
    cli::ProgressLine progress(false, 1, 1);
    EXPECT_THROW(cli::MakeAnaglyph(PairNames{dir / "l.bmp", dir / "r.bmp", dir / "o.bmp"}, cli::RecipeSettings{}, 1,
                                   progress, 0),
                 PlatformError);
    EXPECT_FALSE(Exists(dir / "o.bmp"));
}

}  // namespace
}  // namespace zorvel::testing
