#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "methods/Evaluate.h"

namespace zorvel::methods {
namespace {

TBitmap Picture(const std::vector<Color>& pixels)
{
    TBitmap picture;
    picture.SetSize(static_cast<int>(pixels.size()), 1);
    for (int x = 0; x < picture.Width(); ++x) picture.SetPixel(x, 0, pixels[x]);
    return picture;
}

// Red from the left, green and blue from the right.
void RedCyanColor(const std::uint32_t* l, const std::uint32_t* r, std::uint32_t* out, int width)
{
    for (int x = 0; x < width; ++x) out[x] = (l[x] & 0xFF0000) | (r[x] & 0x00FFFF);
}

void CopyLeft(const std::uint32_t* l, const std::uint32_t*, std::uint32_t* out, int width)
{
    std::copy(l, l + width, out);
}

Matrix3 Columns(bool r, bool g, bool b, double leak = 0)
{
    Matrix3 m = SrgbToXyz();
    const bool keep[3] = {r, g, b};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            if (!keep[col]) m[row][col] *= leak;
    return m;
}

const std::vector<Color> kLeft = {{200, 30, 40}, {255, 255, 255}, {0, 0, 0}, {90, 180, 20}};
const std::vector<Color> kRight = {{10, 220, 130}, {255, 255, 255}, {250, 40, 0}, {60, 60, 200}};

TEST(EvaluateAnaglyph, IdealLensesSeeNoCrosstalkAndLeakyOnesTheirLeak)
{
    const ViewingModel ideal(Columns(true, false, false), Columns(false, true, true));
    const QualityFigures clean = EvaluateAnaglyph(Picture(kLeft), Picture(kRight), RedCyanColor, ideal);
    EXPECT_EQ(clean.crosstalkLeftPct, 0.0);
    EXPECT_EQ(clean.crosstalkRightPct, 0.0);

    // The left lens lets 10 % of green and blue through: its ghost is that
    // part of the right view, against all the left eye receives.
    const ViewingModel leaky(Columns(true, false, false, 0.1), Columns(false, true, true));
    const QualityFigures ghosted = EvaluateAnaglyph(Picture(kLeft), Picture(kRight), RedCyanColor, leaky);
    const Matrix3& s = SrgbToXyz();
    double ghost = 0, total = 0;
    for (std::size_t i = 0; i < kLeft.size(); ++i) {
        const double g = SrgbByteToLinear(kRight[i].g), b = SrgbByteToLinear(kRight[i].b);
        const double leak = 0.1 * (s[1][1] * g + s[1][2] * b);
        ghost += leak;
        total += s[1][0] * SrgbByteToLinear(kLeft[i].r) + leak;
    }
    EXPECT_NEAR(ghosted.crosstalkLeftPct, 100 * ghost / total, 1e-9);
    EXPECT_EQ(ghosted.crosstalkRightPct, 0.0);
}

TEST(EvaluateAnaglyph, ADarkGhostCountsAsMuchAsABrightOne)
{
    // Red = left red minus right red: the right view darkens the left eye's picture.
    auto subtract = [](const std::uint32_t* l, const std::uint32_t* r, std::uint32_t* out, int width) {
        for (int x = 0; x < width; ++x) {
            const int red = std::max(0, static_cast<int>(l[x] >> 16) - static_cast<int>(r[x] >> 16));
            out[x] = static_cast<std::uint32_t>(red) << 16;
        }
    };
    const ViewingModel ideal(Columns(true, false, false), Columns(false, true, true));
    const auto figures = EvaluateAnaglyph(Picture({{255, 0, 0}}), Picture({{188, 0, 0}}), subtract, ideal);
    // Y(67) against Y(255): 100 * (Y(255) - Y(67)) / Y(67).
    const double seen = SrgbByteToLinear(67), alone = SrgbByteToLinear(255);
    EXPECT_NEAR(figures.crosstalkLeftPct, 100 * (alone - seen) / seen, 1e-9);
}

TEST(EvaluateAnaglyph, ColourErrorPoolsBothEyesAndTakesThe95thPercentile)
{
    // Without glasses both eyes see the left view: the left eye's error is 0,
    // the right eye's is the difference between the two views.
    const ViewingModel bare(ClearFilter(), ClearFilter());
    std::vector<Color> left(20, Color{128, 128, 128}), right;
    for (int i = 0; i < 20; ++i) right.push_back(Color{static_cast<std::uint8_t>(128 + 6 * i), 128, 128});
    std::vector<double> errors(20, 0.0);
    for (Color c : right)
        errors.push_back(Ciede2000(ViewingModel::ViewLab(Color{128, 128, 128}), ViewingModel::ViewLab(c)));
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors) sum += e;

    const auto figures = EvaluateAnaglyph(Picture(left), Picture(right), CopyLeft, bare);
    EXPECT_NEAR(figures.deltaEMean, sum / 40, 1e-9);
    // The 38th of 40 differences, to the histogram's 0.01.
    EXPECT_GE(figures.deltaEP95, errors[37]);
    EXPECT_LE(figures.deltaEP95, errors[37] + 0.01);
    EXPECT_EQ(figures.rivalryMean, 0.0);
}

TEST(EvaluateAnaglyph, RivalryIsTheMeanLightnessGapBetweenTheEyes)
{
    // Each eye adapts to its own lens: white looks white to both, pure red is
    // white to the left eye and black to the right one.
    const ViewingModel ideal(Columns(true, false, false), Columns(false, true, true));
    const auto figures = EvaluateAnaglyph(Picture({{255, 255, 255}, {255, 0, 0}}),
                                          Picture({{255, 255, 255}, {255, 0, 0}}), CopyLeft, ideal);
    EXPECT_NEAR(figures.rivalryMean, 50, 1e-9);
}

TEST(EvaluateAnaglyphs, ThreadsShareTheRowsWithoutChangingTheFigures)
{
    TBitmap left, right;
    left.SetSize(7, 5);
    right.SetSize(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            left.SetPixel(x, y, Color{static_cast<std::uint8_t>(37 * x), static_cast<std::uint8_t>(50 * y), 90});
            right.SetPixel(x, y, Color{200, static_cast<std::uint8_t>(30 * x + y), static_cast<std::uint8_t>(60 * y)});
        }
    const auto model = std::optional(ViewingModel::ForGlasses(Glasses::RedCyan));
    const std::vector<AnaglyphRowMaker> makers = {RedCyanColor, CopyLeft};
    const auto alone = EvaluateAnaglyphs(left, right, makers, *model, 1);
    const auto shared = EvaluateAnaglyphs(left, right, makers, *model, 2);
    ASSERT_EQ(shared.size(), 2u);
    for (std::size_t m = 0; m < makers.size(); ++m) {
        EXPECT_NEAR(shared[m].crosstalkLeftPct, alone[m].crosstalkLeftPct, 1e-9) << m;
        EXPECT_NEAR(shared[m].crosstalkRightPct, alone[m].crosstalkRightPct, 1e-9) << m;
        EXPECT_NEAR(shared[m].deltaEMean, alone[m].deltaEMean, 1e-9) << m;
        EXPECT_EQ(shared[m].deltaEP95, alone[m].deltaEP95) << m;
        EXPECT_NEAR(shared[m].rivalryMean, alone[m].rivalryMean, 1e-9) << m;
    }
    // The two methods differ, so each row of figures is its own method's.
    EXPECT_NE(alone[0].deltaEMean, alone[1].deltaEMean);
}

// A small photo-like pair: smooth colours of every hue, a disc nearer than
// the background (shifted by 3 pixels in the right view) and some texture.
void PhotoLikePair(TBitmap& left, TBitmap& right)
{
    const int width = 96, height = 64;
    left.SetSize(width, height);
    right.SetSize(width, height);
    for (int view = 0; view < 2; ++view)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int dx = x + (view == 1 ? 3 : 0) - 48, dy = y - 32;
                const bool disc = dx * dx + dy * dy < 18 * 18;
                const int texture = (x * 7 + y * 13) % 23;
                const Color c = disc ? Color{static_cast<std::uint8_t>(200 + texture), 60, static_cast<std::uint8_t>(40 + 2 * y)}
                                     : Color{static_cast<std::uint8_t>(40 + 2 * x), static_cast<std::uint8_t>(90 + 2 * y + texture),
                                             static_cast<std::uint8_t>(230 - 2 * x)};
                (view == 0 ? left : right).SetPixel(x, y, c);
            }
}

TEST(EvaluateMethods, OneRowPerMethodEachMadeByItsOwnKernel)
{
    TBitmap left, right;
    PhotoLikePair(left, right);
    const MethodInfo* dubois = FindMethod("dubois");
    ASSERT_TRUE(dubois);
    const MethodMatrix& duboisGreenMagenta = *dubois->matrices[static_cast<std::size_t>(Glasses::GreenMagenta)];
    const auto rows = EvaluateMethods(left, right, Glasses::GreenMagenta, duboisGreenMagenta, 2);
    ASSERT_EQ(rows.size(), AllMethods().size() + 1);
    for (std::size_t i = 0; i < AllMethods().size(); ++i) {
        EXPECT_EQ(rows[i].method, AllMethods()[i].name);
        EXPECT_EQ(rows[i].glasses, "green-magenta");
    }
    // The user's weights, here Dubois' own, give Dubois' figures.
    const MethodQuality& user = rows.back();
    const MethodQuality& same = rows[static_cast<std::size_t>(dubois - AllMethods().data())];
    EXPECT_EQ(user.method, "matrix");
    EXPECT_EQ(user.figures.deltaEMean, same.figures.deltaEMean);
    EXPECT_EQ(user.figures.crosstalkLeftPct, same.figures.crosstalkLeftPct);
    EXPECT_NE(rows[0].figures.deltaEMean, same.figures.deltaEMean);  // color differs
}

// What the fitted method is for: red-cyan glasses. (For amber-blue it holds
// for the colour error but not always for the left eye's crosstalk.)
TEST(EvaluateMethods, FittedBeatsDuboisInColourWithNoMoreCrosstalk)
{
    TBitmap left, right;
    PhotoLikePair(left, right);
    for (const GlassesInfo& glasses : {InfoOf(Glasses::RedCyan), InfoOf(Glasses::GreenMagenta)}) {
        const auto rows = EvaluateMethods(left, right, glasses.glasses, std::nullopt, 1);
        const auto find = [&](const char* name) {
            return std::find_if(rows.begin(), rows.end(), [&](const MethodQuality& q) { return q.method == name; })
                ->figures;
        };
        const QualityFigures fitted = find("fitted"), dubois = find("dubois");
        EXPECT_LT(fitted.deltaEMean, dubois.deltaEMean) << glasses.name;
        EXPECT_LE(fitted.crosstalkLeftPct, dubois.crosstalkLeftPct) << glasses.name;
        EXPECT_LE(fitted.crosstalkRightPct, dubois.crosstalkRightPct) << glasses.name;
    }
}

}  // namespace
}  // namespace zorvel::methods
