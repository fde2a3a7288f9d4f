// A part of the window's picture made from that part of the views only: the
// same pixels as the whole picture's, in every view mode, at any factor.

#include <string>

#include <gtest/gtest.h>

#include "methods/Methods.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "support/PixelAssertions.h"
#include "support/RecipePictures.h"

namespace zorvel::testing {
namespace {

using pipeline::ViewMode;

// The part of picture at (x, y), black outside it.
TBitmap Crop(const TBitmap& picture, int x, int y, int width, int height)
{
    TBitmap out;
    out.SetSize(width, height);
    // Only pixels inside both pictures are copied. Regions starting at negative coordinates or
    // running past the picture are handled.
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u)
            if (x + u >= 0 && x + u < picture.Width() && y + v >= 0 && y + v < picture.Height())
                out.MutableRow(v)[u] = picture.Row(y + v)[x + u];
    return out;
}

TEST(PreviewRegion, IsThePartOfTheWholePicture)
{
    pipeline::PreviewPair pair;
    pair.left = Scene(61, 37, 1);
    pair.right = Scene(61, 37, 2);
    const struct {
        const char* name;
        ViewMode mode;
    } modes[] = {{"anaglyph", ViewMode::Anaglyph},     {"side by side", ViewMode::SideBySide},
                 {"cross-eyed", ViewMode::CrossEyed},  {"over-under", ViewMode::OverUnder},
                 {"left", ViewMode::LeftOnly},         {"right", ViewMode::RightOnly},
                 {"difference", ViewMode::Difference}};
    const struct {
        int x, y, width, height;
    } regions[] = {{0, 0, 61, 37}, {10, 5, 20, 12}, {-7, -3, 30, 20}, {50, 30, 40, 30}, {55, 20, 20, 30}};
    for (const int factor : {1, 3}) {
        pair.factor = factor;
        // The full size scales with the factor, like the offsets 7·factor and −4·factor, so every
        // factor shifts the preview by 7 and −4 columns and rows.
        pair.fullWidth = 61 * factor;
        pair.fullHeight = 37 * factor;
        for (const bool swap : {false, true}) {
            pipeline::PairJob job;
            job.recipe.method.method = methods::FindMethod("dubois");
            job.recipe.dx = 7 * factor;
            job.recipe.dy = -4 * factor;
            job.recipe.swap = swap;
            job.recipe.level = 90;
            for (const auto& m : modes) {
                // The whole picture is drawn once for each mode, and each region is compared with
                // its crop.
                const TBitmap whole = pipeline::MakePreview(pair, job, m.mode);
                for (const auto& r : regions) {
                    SCOPED_TRACE(std::string(m.name) + ", factor " + std::to_string(factor) + (swap ? ", swapped" : "") +
                                 ", region at " + std::to_string(r.x) + "," + std::to_string(r.y));
                    EXPECT_TRUE(PicturesEqual(
                        pipeline::MakePreviewRegion(pair, job, m.mode, r.x, r.y, r.width, r.height),
                        Crop(whole, r.x, r.y, r.width, r.height)));
                }
            }
        }
    }
}

}  // namespace
}  // namespace zorvel::testing
