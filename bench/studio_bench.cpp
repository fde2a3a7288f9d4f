// What Zorvel Studio does on the screen, timed on a pair: opening it (the
// pair read and reduced once to a 1920 x 1080 screen) and redrawing it after
// an adjustment in three view modes, beside saving it at full size as
// zorvel-cli does (MakePair to a bitmap), in the same run; at 100 % the
// views read once at full size and a screen's part of them redrawn after
// each adjustment.
//
//   studio_bench [LEFT RIGHT]   (without: a generated 6000 x 4000 JPEG pair)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "support/SyntheticStereo.h"

using namespace zorvel;

namespace {

void WriteGeneratedPair(const std::string& left, const std::string& right)
{
    testing::StereoTruth truth;
    truth.disparity = 0.02;
    TBitmap l;
    TBitmap r;
    testing::MakeStereoPair(6000, 4000, truth, testing::SceneStyle{}, l, r);
    for (const auto& [path, picture] : {std::pair{left, &l}, std::pair{right, &r}}) {
        const std::vector<std::uint8_t> bytes = testing::EncodeJpeg(*picture, 90);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string folder = (std::filesystem::temp_directory_path() / "zorvel_studio_bench").string();
    std::string left = folder + "/left.jpg";
    std::string right = folder + "/right.jpg";
    if (argc == 3) {
        left = argv[1];
        right = argv[2];
    } else {
        std::filesystem::create_directories(folder);
        if (!std::filesystem::exists(right)) WriteGeneratedPair(left, right);
    }
    pipeline::PairJob job;
    job.pair = pipeline::PairNames{left, right, folder + "/saved.bmp"};
    std::filesystem::create_directories(folder);

    pipeline::PreviewPair pair;
    const bench::Timing open = bench::Measure(3, [&] { pair = pipeline::ReadPreviewPair(job, 1920, 1080); });
    std::printf("pair %d x %d, screen copy %d x %d (factor %d)\n", pair.fullWidth, pair.fullHeight, pair.left.Width(),
                pair.left.Height(), pair.factor);
    const double screenPixels = static_cast<double>(pair.left.Width()) * pair.left.Height();
    const double filePixels = static_cast<double>(pair.fullWidth) * pair.fullHeight;
    const bench::Timing save = bench::Measure(3, [&] { pipeline::MakePair(job); });
    std::printf("%-40s %8.1f ms (min %.1f, max %.1f)\n", "open: read and reduce both views", open.median * 1e3,
                open.min * 1e3, open.max * 1e3);
    std::printf("%-40s %8.1f ms (min %.1f, max %.1f)  %.0f MP/s\n", "save at full size (MakePair, .bmp)",
                save.median * 1e3, save.min * 1e3, save.max * 1e3, filePixels / save.median / 1e6);
    const struct {
        const char* name;
        pipeline::ViewMode mode;
    } modes[] = {{"redraw: anaglyph (dubois)", pipeline::ViewMode::Anaglyph},
                 {"redraw: side by side", pipeline::ViewMode::SideBySide},
                 {"redraw: difference", pipeline::ViewMode::Difference}};
    job.recipe.method.method = methods::FindMethod("dubois");
    for (const auto& m : modes) {
        int dx = 0;
        const bench::Timing t = bench::Measure(20, [&] {
            job.recipe.dx = ++dx;
            pipeline::MakePreview(pair, job, m.mode);
        });
        std::printf("%-40s %8.1f ms (min %.1f, max %.1f)  %.0f MP/s\n", m.name, t.median * 1e3, t.min * 1e3,
                    t.max * 1e3, screenPixels / t.median / 1e6);
    }
    // At 100 %: the views at full size, a 1920 x 1080 part of the picture.
    pipeline::PreviewPair full;
    const bench::Timing readFull = bench::Measure(1, [&] { full = pipeline::ReadPreviewPair(job, 1 << 24, 1 << 24); });
    std::printf("%-40s %8.1f ms\n", "100 %: read both views at full size", readFull.median * 1e3);
    const int regionX = std::max(0, full.fullWidth / 2 - 960), regionY = std::max(0, full.fullHeight / 2 - 540);
    for (const auto& m : modes) {
        int dx = 0;
        const bench::Timing t = bench::Measure(20, [&] {
            job.recipe.dx = ++dx;
            pipeline::MakePreviewRegion(full, job, m.mode, regionX, regionY, 1920, 1080);
        });
        std::printf("%-40s %8.1f ms (min %.1f, max %.1f)  %.0f MP/s\n", (std::string("100 %, ") + m.name).c_str(),
                    t.median * 1e3, t.min * 1e3, t.max * 1e3, 1920.0 * 1080 / t.median / 1e6);
    }
    std::filesystem::remove(job.pair.output);
    return 0;
}
