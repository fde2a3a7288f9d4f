#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "align/Align.h"
#include "align/AlignedPair.h"
#include "align/Resample.h"
#include "formats/JpegDecoder.h"
#include "platform/FileIO.h"
#include "support/SyntheticStereo.h"

namespace zorvel::align {
namespace {

using testing::MakeStereoPair;
using testing::ResidualDyRms;
using testing::SceneStyle;
using testing::StereoTruth;
using testing::ThroughJpeg;

struct KnownCase {
    std::string name;
    int width;
    int height;
    StereoTruth truth;
    SceneStyle style;
    // The fit from JPEG files decoded at the fit's level, as zorvel-cli
    // finds it for a large photograph; otherwise from the decoded pictures.
    bool scaledDecoding = false;
};

void PrintTo(const KnownCase& c, std::ostream* out) { *out << c.name; }

class KnownTransform : public ::testing::TestWithParam<KnownCase> {};

ViewBrightness ScaledFromJpeg(const TBitmap& picture, int level, const std::string& path)
{
    const std::vector<std::uint8_t> bytes = testing::EncodeJpeg(picture, 90);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ViewBrightness view{picture.Width(), picture.Height(), level, ReadJpegBrightness(InputFile(path), 1 << level)};
    std::remove(path.c_str());
    return view;
}

// Pairs with known offsets, turns, scales and depth, JPEG compressed: the
// fit must find them as closely as on full-size photographs.
TEST_P(KnownTransform, FoundWithinTolerance)
{
    const KnownCase& c = GetParam();
    TBitmap left, right;
    MakeStereoPair(c.width, c.height, c.truth, c.style, left, right);
    Alignment found;
    if (c.scaledDecoding) {
        const int level = FitLevel(c.width, c.height);
        ASSERT_GE(level, 1) << "a case meant for a large photograph";
        found = EstimateAlignment(ScaledFromJpeg(left, level, ::testing::TempDir() + "left.jpg"),
                                  ScaledFromJpeg(right, level, ::testing::TempDir() + "right.jpg"), 2);
    } else {
        found = EstimateAlignment(ThroughJpeg(left), ThroughJpeg(right));
    }

    EXPECT_NEAR(found.RotationDegrees(), c.truth.rotationDeg, 0.05);
    EXPECT_NEAR(found.Scale(), c.truth.scale, 0.001 * c.truth.scale);
    EXPECT_NEAR(DyPixels(found, c.height, c.height), c.truth.dy, 0.5);
    EXPECT_LE(ResidualDyRms(c.width, c.height, c.truth, found.turnTerm, found.scaleTerm, found.rowOffset), 0.5);
    // The matches' own rms: they agree within 1.5 px, so on the noisy scene
    // with little texture it may pass the residual over the picture a little.
    EXPECT_LE(found.residualDyRmsPx, 0.6);
    EXPECT_GE(found.matches, 40);
    // The nearest point is the most negative disparity; the farthest is 0.
    EXPECT_NEAR(found.nearDisparity, -c.truth.disparity * c.width, 0.004 * c.width);
    EXPECT_NEAR(found.farDisparity, 0, 0.004 * c.width);
}

StereoTruth Truth(double dyFraction, int height, double rotationDeg, double scale, double disparity)
{
    StereoTruth t;
    t.dy = dyFraction * height;
    t.rotationDeg = rotationDeg;
    t.scale = scale;
    t.disparity = disparity;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownTransform,
    ::testing::Values(KnownCase{"AlreadyAligned", 960, 640, Truth(0, 640, 0, 1, 0.01), {}},
                      KnownCase{"HigherBy3Percent", 960, 640, Truth(-0.03, 640, 0, 1, 0.02), {}},
                      KnownCase{"LowerBy3PercentTurned", 960, 640, Truth(0.03, 640, 1.2, 1, 0.02), {}},
                      KnownCase{"TurnedLeft3Degrees", 960, 640, Truth(0.01, 640, 3, 1, 0.03), {}},
                      KnownCase{"TurnedRight3Degrees", 960, 640, Truth(0, 640, -3, 1, 0.03), {}},
                      KnownCase{"Larger3Percent", 960, 640, Truth(0, 640, 0.5, 1.03, 0.02), {}},
                      KnownCase{"Smaller3Percent", 960, 640, Truth(-0.01, 640, 0, 0.97, 0.02), {}},
                      KnownCase{"AllExtremes", 1500, 1000, Truth(0.03, 1000, -3, 1.03, 0.03), {}},
                      KnownCase{"AllExtremesOtherWay", 1000, 1500, Truth(-0.03, 1500, 3, 0.97, 0.03), {}},
                      KnownCase{"LittleTexture", 960, 640, Truth(0.02, 640, 2, 1.02, 0.02), {true, 1.0, 7}},
                      // Faint shading with more sensor noise, fitted at half size.
                      KnownCase{"LittleTextureLarge", 2400, 1600, Truth(0.02, 1600, 2, 1.02, 0.02), {true, 2.0, 1},
                                true},
                      // Twice as wide: fitted at a quarter of the size.
                      KnownCase{"WideAtQuarterSize", 4800, 1200, Truth(-0.02, 1200, -2, 0.98, 0.03), {}, true}),
    [](const ::testing::TestParamInfo<KnownCase>& caseInfo) { return caseInfo.param.name; });

TEST(FitLevel, FinestLevelAtLeast1200PixelsWide)
{
    struct Case {
        int width, height, level;
    };
    for (const Case& k : {Case{2399, 2000, 0}, Case{2400, 600, 1}, Case{2400, 599, 0}, Case{4799, 3000, 1},
                          Case{4800, 1200, 2}, Case{4800, 1199, 1}, Case{6000, 4000, 2}, Case{9600, 6400, 3},
                          Case{30000, 20000, 3}}) {
        EXPECT_EQ(FitLevel(k.width, k.height), k.level) << k.width << " x " << k.height;
    }
}

// A picture read by rows (not a JPEG): each level's pixel is the mean
// brightness of its square of the picture, rounded; rows and columns
// beyond the last whole square left out.
TEST(BrightnessOf, EachLevelIsTheRoundedMeanOfItsSquares)
{
    TBitmap picture;
    picture.SetSize(43, 29);
    std::mt19937 random(7);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const auto gray = static_cast<std::uint8_t>(random() & 0xFF);
            picture.SetPixel(x, y, Color{gray, gray, gray});
        }
    for (int level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const ViewBrightness view = BrightnessOf(picture, level);
        const int side = 1 << level;
        ASSERT_EQ(view.plane.width, 43 / side);
        ASSERT_EQ(view.plane.height, 29 / side);
        for (int y = 0; y < view.plane.height; ++y)
            for (int x = 0; x < view.plane.width; ++x) {
                int sum = 0;
                for (int dy = 0; dy < side; ++dy)
                    for (int dx = 0; dx < side; ++dx) sum += picture.Pixel(side * x + dx, side * y + dy).r;
                const int area = side * side;
                ASSERT_EQ(view.plane.values[static_cast<std::size_t>(y) * view.plane.width + x], (2 * sum + area) / (2 * area))
                    << x << "," << y;
            }
    }
}

TEST(EstimateAlignment, RefusesPicturesWithoutAFit)
{
    TBitmap blank;
    blank.SetSize(800, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) blank.SetPixel(x, y, Color{120, 130, 140});
    TBitmap left, right, other, unused;
    MakeStereoPair(800, 600, Truth(0.01, 600, 1, 1, 0.02), {}, left, right);
    SceneStyle otherScene;
    otherScene.seed = 4242;
    MakeStereoPair(800, 600, Truth(0, 600, 0, 1, 0), otherScene, other, unused);
    TBitmap tiny;
    tiny.SetSize(40, 30);

    EXPECT_THROW(EstimateAlignment(blank, blank), NoAlignmentError);
    EXPECT_THROW(EstimateAlignment(left, blank), NoAlignmentError);
    EXPECT_THROW(EstimateAlignment(left, other), NoAlignmentError);
    EXPECT_THROW(EstimateAlignment(tiny, tiny), NoAlignmentError);
}

// Crops of real pairs that synthetic scenes missed, with the fit an
// independent aligner (bench/align/reference_align.py: OpenCV AKAZE features,
// RANSAC of the rows) finds on the same files. The GoPro rig's views, reduced
// to 800 x 600: wide-angle lenses, 2 % larger, near things 10 % of the width
// apart. The Nintendo 3DS pair: its views lie 18 % of the width apart, past
// where the search once stopped, and 13 wrongly matched points made a fit
// that left the pair worse than unaligned.
TEST(EstimateAlignment, RealPairsFitAsAnIndependentAlignerDoes)
{
    struct Case {
        const char* name;
        double dyPx, rotationDeg, scale;
    };
    for (const Case& k : {Case{"gopro-rig", -1.26, 0.014, 1.02138}, Case{"3ds-sugarshack", 1.86, -0.012, 0.99865}}) {
        SCOPED_TRACE(k.name);
        const std::string stem = std::string(ZORVEL_TEST_DATA) + "/realpairs/" + k.name;
        auto read = [](const std::string& path) {
            const InputFile file(path);
            ViewBrightness view;
            view.plane = ReadJpegBrightness(file, [&](int width, int height) {
                view.width = width;
                view.height = height;
                return 1;
            });
            return view;
        };
        const ViewBrightness left = read(stem + "_l.jpg"), right = read(stem + "_r.jpg");
        const Alignment found = EstimateAlignment(left, right, 2);
        EXPECT_NEAR(DyPixels(found, left.height, right.height), k.dyPx, 0.3);
        EXPECT_NEAR(found.RotationDegrees(), k.rotationDeg, 0.05);
        EXPECT_NEAR(found.Scale(), k.scale, 0.002);
        EXPECT_GE(found.matches, 100);
        // Points the fit was not made from lie closer to their rows after it.
        EXPECT_GE(found.heldOutMatches, 30);
        EXPECT_LT(found.heldOutDyPx, 0.5 * found.heldOutDyBeforePx);
    }
}

// A plain offset of whole rows: the aligned right view is the right view's
// pixels moved up, exactly, and both views are cut to the rows they share.
TEST(ApplyAlignment, WholeRowOffsetMovesPixelsExactly)
{
    TBitmap left, right;
    MakeStereoPair(300, 200, Truth(0, 200, 0, 1, 0), {}, left, right);
    Alignment shift;
    shift.rowOffset = 12;
    const AlignedPair pair = ApplyAlignment(left, right, shift, 0, 2);

    EXPECT_EQ(pair.crop.x, 0);
    EXPECT_EQ(pair.crop.y, 0);
    EXPECT_EQ(pair.crop.width, 300);
    EXPECT_EQ(pair.crop.height, 188);
    ASSERT_EQ(pair.right.Width(), 300);
    ASSERT_EQ(pair.right.Height(), 188);
    for (int y = 0; y < 188; ++y)
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(pair.right.Pixel(x, y), right.Pixel(x, y + 12)) << x << "," << y;
            ASSERT_EQ(pair.left.Pixel(x, y), left.Pixel(x, y)) << x << "," << y;
        }

    // Sideways by whole pixels as well (the stereo window).
    const AlignedPair moved = ApplyAlignment(left, right, shift, -7, 1);
    EXPECT_EQ(moved.crop.x, 7);
    EXPECT_EQ(moved.crop.width, 293);
    EXPECT_EQ(moved.right.Pixel(0, 0), right.Pixel(0, 12));
    EXPECT_EQ(moved.left.Pixel(0, 0), left.Pixel(7, 0));
}

// After alignment the views agree on rows: fitting them again finds nothing
// left to correct, and the common area keeps most of the picture.
TEST(ApplyAlignment, AlignedViewsNeedNoFurtherCorrection)
{
    const StereoTruth truth = Truth(0.025, 640, -2.5, 1.025, 0.02);
    TBitmap left, right;
    MakeStereoPair(960, 640, truth, {}, left, right);
    const Alignment found = EstimateAlignment(left, right);
    const AlignedPair pair = ApplyAlignment(left, right, found, 0, 2);

    EXPECT_GT(pair.crop.width * pair.crop.height, 960 * 640 * 0.75);
    const Alignment again = EstimateAlignment(pair.left, pair.right);
    EXPECT_NEAR(again.RotationDegrees(), 0, 0.05);
    EXPECT_NEAR(again.Scale(), 1, 0.001);
    EXPECT_NEAR(DyPixels(again, pair.left.Height(), pair.right.Height()), 0, 0.3);
}

// The right view read a few rows at a time gives the same aligned rows as
// the whole picture, holding only a band of it: turned either way, larger
// and smaller, moved sideways, also when rows of the result are passed over.
TEST(StreamedRightRows, SamePixelsAsTheWholePicture)
{
    TBitmap left, right;
    MakeStereoPair(420, 300, Truth(0, 300, 0, 1, 0.02), {}, left, right);
    struct Case {
        double rotationDeg, scale, c, shift;
        int rowStep;
    };
    for (const Case& k : {Case{3, 1.03, 9, 0, 1}, Case{-3, 0.97, -12.5, 6.3, 1}, Case{0, 1, 12, 0, 1},
                          Case{1.7, 1.01, 3.25, -4, 3}}) {
        SCOPED_TRACE(k.rotationDeg);
        Alignment al;
        al.turnTerm = -k.scale * std::sin(k.rotationDeg * M_PI / 180);
        al.scaleTerm = k.scale * std::cos(k.rotationDeg * M_PI / 180);
        al.rowOffset = k.c;
        const AlignedRows whole(left, right, al, k.shift);
        const RightWarp warp(left.Width(), left.Height(), right.Width(), right.Height(), al, k.shift);
        int next = 0, mostAhead = 0;
        StreamedRightRows streamed(warp, right.Width(), right.Height(), [&](std::uint32_t* const* rows, int count) {
            for (int i = 0; i < count; ++i, ++next)
                std::memcpy(rows[i], right.Row(next), static_cast<std::size_t>(right.Width()) * 4);
        });
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(whole.Width())), got(expected.size());
        for (int y = 0; y < whole.Height(); y += k.rowStep) {
            whole.RightRow(y, expected.data());
            streamed.Row(y, got.data());
            ASSERT_EQ(got, expected) << "row " << y;
            int first = 0, last = 0;
            warp.SourceRows(y, first, last);
            mostAhead = std::max(mostAhead, next - first);
        }
        // No more rows read ahead than the turn needs, and the rest on request.
        EXPECT_LE(mostAhead, std::ceil(std::fabs(al.turnTerm) * whole.Width()) + 3 + 16);
        streamed.ReadRest();
        EXPECT_EQ(next, right.Height());
    }
}

// The four-pixel mix of the resampling gives what mixing across, then down,
// with MixPixels gives, for any colours and weights.
TEST(MixFour, SameAsMixingAcrossThenDown)
{
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        std::uint32_t pixels[4];
        for (std::uint32_t& p : pixels) {
            p = random() & 0xFFFFFFu;
            if (i % 7 == 0) p = (i % 2) ? 0xFFFFFFu : 0;  // the extremes too
        }
        const std::uint32_t wx = random() % 257, wy = random() % 257;
        const std::uint32_t* r0 = pixels;
        const std::uint32_t* r1 = pixels + 2;
        ASSERT_EQ(MixFour(r0, r1, wx, wy), MixPixels(MixPixels(r0[0], r0[1], wx), MixPixels(r1[0], r1[1], wx), wy))
            << std::hex << pixels[0] << " " << pixels[1] << " " << pixels[2] << " " << pixels[3] << std::dec << " " << wx
            << " " << wy;
    }
}

TEST(CommonArea, CornersMapInsideTheRightView)
{
    struct Case {
        double a, b, c, shift;
    };
    for (const Case& k : {Case{-0.05, 1.0, 20, 0}, Case{0.05, 0.97, -30, 15}, Case{0.0, 1.04, 0, -40}}) {
        Alignment al;
        al.turnTerm = k.a;
        al.scaleTerm = k.b;
        al.rowOffset = k.c;
        const int lw = 900, lh = 600, rw = 850, rh = 640;
        const CropRect r = CommonArea(lw, lh, rw, rh, al, k.shift);
        ASSERT_GT(r.width, 0);
        EXPECT_GT(r.width * r.height, lw * lh / 2);
        for (int cy : {r.y, r.y + r.height - 1})
            for (int cx : {r.x, r.x + r.width - 1}) {
                const double u = cx - (lw - 1) / 2.0, v = cy - (lh - 1) / 2.0;
                const double xs = (rw - 1) / 2.0 + al.scaleTerm * (u + k.shift) - al.turnTerm * v;
                const double ys = (rh - 1) / 2.0 + al.rowOffset + al.turnTerm * (u + k.shift) + al.scaleTerm * v;
                EXPECT_GE(xs, -1e-6);
                EXPECT_LE(xs, rw - 1 + 1e-6);
                EXPECT_GE(ys, -1e-6);
                EXPECT_LE(ys, rh - 1 + 1e-6);
            }
    }
}


// The right view's map of an alignment as a 3 x 3 matrix (Alignment::toRight).
void MapOf(const Alignment& al, double (&m)[9])
{
    if (al.perspective) {
        std::copy(al.toRight.begin(), al.toRight.end(), m);
        return;
    }
    const double similarity[9] = {al.scaleTerm, -al.turnTerm, 0, al.turnTerm, al.scaleTerm, al.rowOffset, 0, 0, 1};
    std::copy(similarity, similarity + 9, m);
}

// Pairs made with keystone besides the turn, scale and offset: the
// perspective fit must recover the rows to a fraction of a pixel where the
// similarity leaves pixels; on a pair without keystone it changes nothing
// that matters.
TEST(PerspectiveFit, RecoversKeystone)
{
    struct Case {
        const char* name;
        double dy, rotationDeg, scale, keystoneX, keystoneY;
        double similarityAtLeast;  // the rms the similarity leaves, at least
    };
    for (const Case& k : {Case{"turned towards", 6, 0.8, 1.01, 4e-5, 0, 1.5},
                          Case{"tilted", -9, -1.2, 0.99, 0, 5e-5, 1.5},
                          Case{"both", 4, 0.5, 1.0, -3e-5, 3e-5, 1.5},
                          Case{"none", 5, 1.0, 1.01, 0, 0, 0}}) {
        SCOPED_TRACE(k.name);
        StereoTruth truth = Truth(0, 640, k.rotationDeg, k.scale, 0.02);
        truth.dy = k.dy;
        truth.keystoneX = k.keystoneX;
        truth.keystoneY = k.keystoneY;
        TBitmap left, right;
        MakeStereoPair(960, 640, truth, {}, left, right);
        left = ThroughJpeg(left);
        right = ThroughJpeg(right);
        const Alignment plain = EstimateAlignment(left, right);
        const Alignment found = EstimateAlignment(left, right, AlignModel::Perspective);
        double plainMap[9], foundMap[9];
        MapOf(plain, plainMap);
        MapOf(found, foundMap);
        const double plainRms = testing::ResidualDyRmsOfMap(960, 640, truth, plainMap);
        const double foundRms = testing::ResidualDyRmsOfMap(960, 640, truth, foundMap);
        EXPECT_GE(plainRms, k.similarityAtLeast);
        EXPECT_LE(foundRms, 0.3);
        EXPECT_LE(foundRms, plainRms + 0.05);
        EXPECT_TRUE(found.perspectiveTried);
        if (k.keystoneX != 0 || k.keystoneY != 0) {
            EXPECT_TRUE(found.perspective);
            EXPECT_LT(found.heldOutPerspectiveP90Px, 0.5 * found.heldOutSimilarityP90Px);
        }
        // The similarity at the centre is reported as the plain fit's.
        EXPECT_NEAR(found.RotationDegrees(), k.rotationDeg, 0.1);
        EXPECT_NEAR(DyPixels(found, 640, 640), k.dy, 0.5);
        // The near and far disparities are those of the scene.
        EXPECT_NEAR(found.nearDisparity, -0.02 * 960, 0.006 * 960);
        EXPECT_NEAR(found.farDisparity, 0, 0.006 * 960);

        // The aligned views, fitted again as a similarity, are on the same rows.
        const AlignedPair pair = ApplyAlignment(left, right, found, 0, 2);
        EXPECT_GT(pair.crop.width * pair.crop.height, 960 * 640 * 0.7);
        const Alignment again = EstimateAlignment(pair.left, pair.right);
        EXPECT_NEAR(again.RotationDegrees(), 0, 0.05);
        EXPECT_NEAR(DyPixels(again, pair.left.Height(), pair.right.Height()), 0, 0.3);
        EXPECT_LE(again.residualDyRmsPx, 0.5);
    }
}

// Matches made with keystone, checked on held-out matches made without it
// (as when the fitted points mislead): the perspective fit they give is
// refused and the similarity kept. Checked on matches with keystone too,
// it is kept.
TEST(PerspectiveFit, KeptOnlyWhenTheHeldOutMatchesAgree)
{
    const int width = 1200, height = 800;
    auto matches = [&](int count, bool keystone, std::uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(-590, 590), y(-390, 390), depth(-30, 0);
        std::vector<PointMatch> made;
        for (int i = 0; i < count; ++i) {
            const double u = x(random), v = y(random), d = depth(random);
            // Turned 0.5 degrees, 1 % larger, 12 px lower.
            const double turn = 0.01 * std::sin(-0.5 * M_PI / 180), scale = 1.01 * std::cos(-0.5 * M_PI / 180);
            double xr = scale * (u + d) - turn * v, yr = turn * (u + d) + scale * v + 12;
            if (keystone) {
                const double divisor = 1 + 5e-5 * xr - 3e-5 * yr;
                xr /= divisor;
                yr /= divisor;
            }
            made.push_back(PointMatch{u, v, xr, yr});
        }
        return made;
    };
    const std::vector<PointMatch> fitted = matches(200, true, 1);
    for (const bool heldOutKeystone : {false, true}) {
        SCOPED_TRACE(heldOutKeystone ? "held out with keystone" : "held out without");
        const Alignment found =
            FitMatches(fitted, matches(60, heldOutKeystone, 2), width, height, height, AlignModel::Perspective);
        EXPECT_TRUE(found.perspectiveTried);
        EXPECT_EQ(found.perspective, heldOutKeystone);
        if (heldOutKeystone)
            EXPECT_LT(found.heldOutPerspectiveP90Px, found.heldOutSimilarityP90Px);
        else
            EXPECT_GT(found.heldOutPerspectiveP90Px, found.heldOutSimilarityP90Px);
        // Either way the pair is aligned: its 12 px of offset corrected.
        EXPECT_LT(found.heldOutDyPx, 0.2 * found.heldOutDyBeforePx);
    }
}

// A perspective alignment read a few rows at a time: the same pixels as
// from the whole picture, the pixels where the exact map puts them, no more
// rows held than MaxSourceRows and a group read ahead, and the common area's
// corners inside the right view.
TEST(PerspectiveWarp, StreamedRowsCommonAreaAndPixels)
{
    TBitmap left, right;
    MakeStereoPair(420, 300, Truth(0, 300, 0, 1, 0.02), {}, left, right);
    struct Case {
        double g, h, shift;
    };
    for (const Case& k : {Case{2e-4, 0, 0}, Case{-1.5e-4, 1.5e-4, 5.5}, Case{0, -2.5e-4, -3}}) {
        SCOPED_TRACE(k.g * 1e5 + k.h);
        Alignment al;
        al.perspective = true;
        const double turn = -std::sin(1.5 * M_PI / 180), scale = 1.02 * std::cos(1.5 * M_PI / 180);
        al.toRight = {scale, -turn, 2.5, turn, scale, 7.25, k.g, k.h, 1};
        const AlignedRows whole(left, right, al, k.shift);
        const RightWarp warp(left.Width(), left.Height(), right.Width(), right.Height(), al, k.shift);
        const CropRect crop = warp.Crop();
        ASSERT_GT(crop.width * crop.height, 420 * 300 / 2);
        const double cxl = 209.5, cyl = 149.5, cxr = 209.5, cyr = 149.5;
        auto rightOf = [&](double x, double y, double& xr, double& yr) {
            const double u = x - cxl + k.shift, v = y - cyl;
            const double w = k.g * u + k.h * v + 1;
            xr = cxr + (scale * u - turn * v + 2.5) / w;
            yr = cyr + (turn * u + scale * v + 7.25) / w;
        };
        for (int y : {crop.y, crop.y + crop.height - 1})
            for (int x : {crop.x, crop.x + crop.width - 1}) {
                double xr, yr;
                rightOf(x, y, xr, yr);
                EXPECT_GE(xr, -1e-6);
                EXPECT_LE(xr, 419 + 1e-6);
                EXPECT_GE(yr, -1e-6);
                EXPECT_LE(yr, 299 + 1e-6);
            }
        int next = 0, mostHeld = 0;
        StreamedRightRows streamed(warp, right.Width(), right.Height(), [&](std::uint32_t* const* rows, int count) {
            for (int i = 0; i < count; ++i, ++next)
                std::memcpy(rows[i], right.Row(next), static_cast<std::size_t>(right.Width()) * 4);
        });
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(crop.width)), got(expected.size());
        for (int y = 0; y < crop.height; ++y) {
            whole.RightRow(y, expected.data());
            streamed.Row(y, got.data());
            ASSERT_EQ(got, expected) << "row " << y;
            int first = 0, last = 0;
            warp.SourceRows(y, first, last);
            mostHeld = std::max(mostHeld, next - first);
            for (int x = 0; x < crop.width; x += 7) {
                double xr, yr;
                rightOf(crop.x + x, crop.y + y, xr, yr);
                const std::uint32_t exact = BilinearPixel(right, xr, yr);
                for (int shift : {0, 8, 16})
                    ASSERT_NEAR(static_cast<int>((got[x] >> shift) & 0xFF), static_cast<int>((exact >> shift) & 0xFF), 2)
                        << x << "," << y;
            }
        }
        EXPECT_LE(mostHeld, warp.MaxSourceRows() + 16);
        streamed.ReadRest();
        EXPECT_EQ(next, right.Height());
    }
}

// A preview's alignment: the same map on pictures a factor smaller.
TEST(ScaledAlignment, SameMapOnSmallerPictures)
{
    Alignment al;
    al.perspective = true;
    al.toRight = {1.01, 0.02, 3, -0.02, 1.01, -8, 3e-5, -2e-5, 1};
    const Alignment half = ScaledAlignment(al, 2);
    for (const auto& p : {std::pair<double, double>{-400, 300}, {250, -120}, {0, 0}}) {
        auto map = [](const std::array<double, 9>& m, double u, double v, double& x, double& y) {
            const double w = m[6] * u + m[7] * v + m[8];
            x = (m[0] * u + m[1] * v + m[2]) / w;
            y = (m[3] * u + m[4] * v + m[5]) / w;
        };
        double x, y, hx, hy;
        map(al.toRight, p.first, p.second, x, y);
        map(half.toRight, p.first / 2, p.second / 2, hx, hy);
        EXPECT_NEAR(hx, x / 2, 1e-9);
        EXPECT_NEAR(hy, y / 2, 1e-9);
    }
}

}  // namespace
}  // namespace zorvel::align
