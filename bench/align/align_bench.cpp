// Alignment accuracy and time on 24-megapixel JPEG pairs with known
// transforms: a textured scene with depth (tests/support/SyntheticStereo.h),
// each view compressed at quality 90 and decoded again. For every case it
// prints the turn, scale and offset found against the truth, the vertical
// disparity left over the picture after correction (rms), and the time of
// the estimate and of the resampling, beside one decode of a view.
//
//   align_bench [WIDTH HEIGHT] [--write DIR]   (--write: the JPEG files of
//   the extreme case as DIR/left.jpg, DIR/right.jpg, for timing zorvel-cli)

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "align/Align.h"
#include "align/AlignedPair.h"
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
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc)
            writeDir = argv[++i];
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
                "matches | estimate (s) | resample (s) | decode one view (s) |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Case& c : cases) {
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
        if (!writeDir.empty() && std::strcmp(c.name, "all at +extreme") == 0) {
            WriteFile(writeDir + "/left.jpg", leftJpeg);
            WriteFile(writeDir + "/right.jpg", rightJpeg);
        }
        TBitmap decoded;
        const bench::Timing decode =
            bench::Measure(3, [&] { decoded = DecodeJpeg(leftJpeg.data(), leftJpeg.size()); });
        left = decoded;
        right = DecodeJpeg(rightJpeg.data(), rightJpeg.size());

        align::Alignment found;
        bool failed = false;
        const bench::Timing estimate = bench::Measure(3, [&] {
            try {
                found = align::EstimateAlignment(left, right);
            } catch (const align::NoAlignmentError& e) {
                failed = true;
                std::printf("| %s | %s |\n", c.name, e.what());
            }
        });
        if (failed) continue;
        const bench::Timing resample =
            bench::Measure(3, [&] { align::AlignedPair pair = align::ApplyAlignment(left, right, found, 0, 1); });
        std::printf("| %s | %+.4f | %+.4f | %+.2f | %.3f | %d | %.3f | %.3f | %.3f |\n", c.name,
                    found.RotationDegrees() - truth.rotationDeg, (found.Scale() / truth.scale - 1) * 100,
                    align::DyPixels(found, height, height) - truth.dy,
                    testing::ResidualDyRms(width, height, truth, found.a, found.b, found.c), found.matches,
                    estimate.median, resample.median, decode.median);
        std::fflush(stdout);
    }
}
