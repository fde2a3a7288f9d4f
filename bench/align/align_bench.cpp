// Alignment accuracy and time on 24-megapixel JPEG pairs with known
// transforms: a textured scene with depth (tests/support/SyntheticStereo.h),
// each view compressed at quality 90 and written to a file. The fit is
// found as zorvel-cli finds it: from both files' brightness decoded at the
// fit's level (scaled JPEG decoding), on two threads. For every case it
// prints the turn, scale and offset found against the truth, the vertical
// disparity left over the picture after correction (rms), the time of the
// brightness decoding and of the estimate, beside one full decode of a view.
//
//   align_bench [WIDTH HEIGHT] [--case N] [--write DIR]   (--case: only the
//   Nth case, from 1; --write: the JPEG files of the extreme case stay as
//   DIR/left.jpg, DIR/right.jpg, for timing zorvel-cli)

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "align/Align.h"
#include "align/AlignedPair.h"
#include "platform/FileIO.h"
#include "support/SyntheticStereo.h"

using namespace zorvel;

namespace {

struct Case {
    const char* name;
    double dyFraction, rotationDeg, scale, disparity;
    bool lowTexture;
};

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    int width = 6000, height = 4000;
    std::string writeDir;
    int only = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
            writeDir = argv[++i];
        else if (std::strcmp(argv[i], "--case") == 0 && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else if (i + 1 < argc) {
            width = std::atoi(argv[i]);
            height = std::atoi(argv[++i]);
        }
    }
    const Case cases[] = {
        {"offset +3 %, depth 3 %", 0.03, 0, 1, 0.03, false},
        {"offset -3 %, turn +3 deg", -0.03, 3, 1, 0.03, false},
        {"turn -3 deg, scale +3 %", 0.0, -3, 1.03, 0.03, false},
        {"scale -3 %, offset +2 %, turn 1.5 deg", 0.02, 1.5, 0.97, 0.02, false},
        {"all at +extreme", 0.03, 3, 1.03, 0.03, false},
        {"all at -extreme", -0.03, -3, 0.97, 0.03, false},
        {"little texture, +2 %, 2 deg, +2 %", 0.02, 2, 1.02, 0.02, true},
    };
    std::printf("%d x %d, JPEG quality 90 4:2:0\n", width, height);
    std::printf("| case | turn error (deg) | scale error (%%) | dy error (px) | residual dy rms over picture (px) | "
                "matches | brightness of both (s) | estimate (s) | decode one view (s) |\n|---|---|---|---|---|---|---|---|---|\n");
    const std::string folder = writeDir.empty() ? "/tmp" : writeDir;
    int number = 0;
    for (const Case& c : cases) {
        if (only != 0 && ++number != only) continue;
        testing::StereoTruth truth;
        truth.dy = c.dyFraction * height;
        truth.rotationDeg = c.rotationDeg;
        truth.scale = c.scale;
        truth.disparity = c.disparity;
        testing::SceneStyle style;
        style.lowTexture = c.lowTexture;
        TBitmap left, right;
        testing::MakeStereoPair(width, height, truth, style, left, right);
        const std::vector<std::uint8_t> leftJpeg = testing::EncodeJpeg(left, 90);
        const std::vector<std::uint8_t> rightJpeg = testing::EncodeJpeg(right, 90);
        const bool keep = !writeDir.empty() && std::strcmp(c.name, "all at +extreme") == 0;
        const std::string leftPath = folder + (keep ? "/left.jpg" : "/align_bench_left.jpg");
        const std::string rightPath = folder + (keep ? "/right.jpg" : "/align_bench_right.jpg");
        WriteFile(leftPath, leftJpeg);
        WriteFile(rightPath, rightJpeg);
        TBitmap decoded;
        const bench::Timing decode =
            bench::Measure(3, [&] { decoded = DecodeJpeg(leftJpeg.data(), leftJpeg.size()); });

        const int level = align::FitLevel(width, height);
        align::ViewBrightness leftView, rightView;
        const bench::Timing brightness = bench::Measure(3, [&] {
            std::thread other([&] {
                rightView = {width, height, level, ReadJpegBrightness(InputFile(rightPath), 1 << level)};
            });
            leftView = {width, height, level, ReadJpegBrightness(InputFile(leftPath), 1 << level)};
            other.join();
        });
        align::Alignment found;
        bool failed = false;
        const bench::Timing estimate = bench::Measure(3, [&] {
            try {
                found = align::EstimateAlignment(leftView, rightView, 2);
            } catch (const align::NoAlignmentError& e) {
                failed = true;
            }
        });
        if (!keep) {
            std::remove(leftPath.c_str());
            std::remove(rightPath.c_str());
        }
        if (failed) {
            std::printf("| %s | no fit |\n", c.name);
            continue;
        }
        std::printf("| %s | %+.4f | %+.4f | %+.2f | %.3f | %d | %.3f | %.3f | %.3f |\n", c.name,
                    found.RotationDegrees() - truth.rotationDeg, (found.Scale() / truth.scale - 1) * 100,
                    align::DyPixels(found, height, height) - truth.dy,
                    testing::ResidualDyRms(width, height, truth, found.turnTerm, found.scaleTerm, found.rowOffset), found.matches,
                    brightness.median, estimate.median, decode.median);
        std::fflush(stdout);
    }
}
