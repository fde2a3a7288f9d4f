// The anaglyph methods: known answers that fix each table's orientation, the
// fixed-point kernels against the double-precision formula on a grid of
// colours and on a picture, offsets and levels, and the user's matrix text.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "methods/MatrixText.h"
#include "methods/Methods.h"
#include "support/PixelAssertions.h"

namespace zorvel::methods {
namespace {

MethodSettings Settings(const char* method, Glasses glasses)
{
    MethodSettings settings;
    settings.method = FindMethod(method);
    settings.glasses = glasses;
    return settings;
}

Color RunKernel(const MethodSettings& settings, Color left, Color right)
{
    const AnaglyphKernel kernel(settings);
    const std::uint32_t l = PackColor(left);
    const std::uint32_t r = PackColor(right);
    std::uint32_t out = 0;
    kernel.Run(&l, &r, &out, 1);
    return UnpackColor(out);
}

::testing::AssertionResult WithinOne(Color expected, Color actual)
{
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    if (near(expected.r, actual.r) && near(expected.g, actual.g) && near(expected.b, actual.b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << zorvel::testing::Describe(actual) << ", reference "
                                         << zorvel::testing::Describe(expected);
}

TEST(Methods, KnownAnswers)
{
    // Worked by hand from the published numbers: 255 * (1.055 w^(1/2.4) - 0.055).
    struct Case {
        const char* method;
        Glasses glasses;
        Color left, right, expected;
    } const cases[] = {
        {"color", Glasses::RedCyan, {10, 20, 30}, {40, 50, 60}, {10, 50, 60}},
        {"color", Glasses::GreenMagenta, {10, 20, 30}, {40, 50, 60}, {40, 20, 60}},
        {"color", Glasses::AmberBlue, {10, 20, 30}, {40, 50, 60}, {10, 20, 60}},
        {"gray", Glasses::RedCyan, {0, 255, 0}, {255, 0, 0}, {220, 127, 127}},  // Y 0.7152, 0.2126
        {"half-color", Glasses::RedCyan, {0, 255, 0}, {1, 2, 3}, {220, 2, 3}},
        {"half-color", Glasses::GreenMagenta, {0, 255, 0}, {1, 2, 3}, {1, 220, 3}},
        {"half-color", Glasses::AmberBlue, {7, 8, 9}, {0, 255, 0}, {7, 8, 220}},
        {"dubois", Glasses::RedCyan, {0, 255, 0}, {0, 0, 0}, {179, 0, 0}},      // R 0.449
        {"dubois", Glasses::RedCyan, {0, 0, 0}, {0, 0, 255}, {0, 24, 255}},     // G 0.009, B 1.234
        {"dubois", Glasses::RedCyan, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}},  // R 1.05, G and B below 0
        {"dubois", Glasses::GreenMagenta, {255, 0, 0}, {0, 0, 0}, {0, 145, 0}},  // G 0.284
        {"dubois", Glasses::AmberBlue, {0, 0, 0}, {0, 0, 255}, {0, 0, 245}},     // B 0.911
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + InfoOf(c.glasses).name);
        const MethodSettings settings = Settings(c.method, c.glasses);
        EXPECT_EQ(ReferenceAnaglyphPixel(settings, c.left, c.right), c.expected);
        EXPECT_EQ(RunKernel(settings, c.left, c.right), c.expected);
    }
}

TEST(Methods, KernelsWithinOneOfTheFormula)
{
    const std::uint8_t values[] = {0, 1, 4, 11, 38, 97, 128, 173, 236, 254, 255};
    std::vector<std::uint32_t> lefts;
    std::vector<std::uint32_t> rights;
    for (std::uint8_t lr : values)
        for (std::uint8_t lg : values)
            for (std::uint8_t lb : values)
                for (std::uint8_t r : values) {
                    lefts.push_back(PackColor(Color{lr, lg, lb}));
                    rights.push_back(PackColor(Color{r, static_cast<std::uint8_t>(255 - r), lg}));
                    lefts.push_back(PackColor(Color{lb, lr, r}));
                    rights.push_back(PackColor(Color{lg, r, lr}));
                }
    // A user's matrix with weights of both signs and above 1.
    MethodSettings custom;
    custom.matrix = MethodMatrix{{{0.5, 0.4, 0.3}, {-0.2, 1.5, 0}, {0.01, 0, -0.01}},
                                 {{-0.3, 0, 0.2}, {0.3, 0.3, 0.3}, {0, -1, 2}}};
    std::vector<std::pair<std::string, MethodSettings>> all{{"matrix", custom}};
    for (const MethodInfo& method : AllMethods())
        for (const GlassesInfo& glasses : kGlasses)
            all.emplace_back(std::string(method.name) + " " + glasses.name, Settings(method.name, glasses.glasses));
    std::vector<std::uint32_t> out(lefts.size());
    for (const auto& [name, settings] : all) {
        SCOPED_TRACE(name);
        AnaglyphKernel(settings).Run(lefts.data(), rights.data(), out.data(), static_cast<int>(out.size()));
        int failures = 0;
        for (std::size_t i = 0; i < out.size() && failures < 5; ++i) {
            const Color l = UnpackColor(lefts[i]);
            const Color r = UnpackColor(rights[i]);
            const auto near = WithinOne(ReferenceAnaglyphPixel(settings, l, r), UnpackColor(out[i]));
            if (!near) {
                ++failures;
                ADD_FAILURE() << zorvel::testing::Describe(l) << " + " << zorvel::testing::Describe(r) << ": " << near.message();
            }
        }
    }
}

TEST(Methods, PictureWithOffsetsAndBlackOutside)
{
    const int width = 37;
    const int height = 5;
    TBitmap left;
    TBitmap right;
    left.SetSize(width, height);
    right.SetSize(width, height);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            left.MutableRow(y)[x] = state >> 8;
            state = state * 1664525u + 1013904223u;
            right.MutableRow(y)[x] = state >> 8;
        }
    for (const char* method : {"color", "half-color", "gray", "dubois"})
        for (const GlassesInfo& glasses : kGlasses) {
            const MethodSettings settings = Settings(method, glasses.glasses);
            const AnaglyphKernel kernel(settings);
            const TBitmap whole = MakeAnaglyph(left, right, settings);
            for (const int dx : {0, 1, -3, 36, -36, 37, -1000}) {
                SCOPED_TRACE(std::string(method) + " " + glasses.name + " dx " + std::to_string(dx));
                std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
                for (int y = 0; y < height; ++y) {
                    MakeAnaglyphRow(kernel, left.Row(y), right.Row(y), row.data(), width, dx);
                    for (int x = 0; x < width; ++x) {
                        const bool inside = x + dx >= 0 && x + dx < width;
                        const Color r = inside ? right.Pixel(x + dx, y) : Color{};
                        const Color expected = ReferenceAnaglyphPixel(settings, left.Pixel(x, y), r);
                        ASSERT_TRUE(WithinOne(expected, UnpackColor(row[static_cast<std::size_t>(x)])))
                            << "pixel " << x << ", " << y;
                        if (dx == 0) {
                            ASSERT_EQ(row[static_cast<std::size_t>(x)], whole.Row(y)[x]);
                        }
                    }
                }
            }
        }
}

TEST(Methods, LevelsDropTheRemainder)
{
    std::vector<std::uint32_t> row;
    for (int c = 0; c < 256; ++c) row.push_back(PackColor(Color{static_cast<std::uint8_t>(c), 255, static_cast<std::uint8_t>(255 - c)}));
    for (const int level : {0, 1, 33, 50, 99, 100}) {
        SCOPED_TRACE(level);
        std::vector<std::uint32_t> scaled = row;
        ScaleLevels(scaled.data(), static_cast<int>(scaled.size()), static_cast<std::uint8_t>(level));
        for (int c = 0; c < 256; ++c) {
            const auto s = [level](int v) { return static_cast<std::uint8_t>(v * level / 100); };
            ASSERT_EQ(UnpackColor(scaled[static_cast<std::size_t>(c)]), (Color{s(c), s(255), s(255 - c)})) << c;
        }
    }
}

TEST(MatrixText, SixRowsOfThree)
{
    const MethodMatrix m = ParseMatrixText(
        "# left\n0.437 0.449 0.164\n-0.062,-0.062,-0.024\r\n  -0.048 , -0.050\t-0.017\n\n# right\n"
        "-0.011 -0.032 -0.007\n0.377 0.761 0.009\n-0.026 -0.093 1.234e0");
    EXPECT_EQ(m.left[0][1], 0.449);
    EXPECT_EQ(m.left[1][2], -0.024);
    EXPECT_EQ(m.left[2][0], -0.048);
    EXPECT_EQ(m.right[0][0], -0.011);
    EXPECT_EQ(m.right[2][2], 1.234);
    struct Case {
        std::string text;
        std::string message;
    } const cases[] = {
        {"1 2 3\n", "expected six rows of three numbers (left R, G, B, then right R, G, B), found 1"},
        {"", "expected six rows of three numbers (left R, G, B, then right R, G, B), found 0"},
        {"1 2 3\n1 2\n", "line 2: expected three numbers (weights of r, g, b), found 2 fields"},
        {"1 2 3 4\n", "line 1: expected three numbers (weights of r, g, b), found 4 fields"},
        {"1 2 x\n", "line 1: 'x' is not a number"},
        {"1 2 0.5.\n", "line 1: '0.5.' is not a number"},
        {"1 nan 3\n", "line 1: 'nan' is not a number"},
        {"1 2 1e999\n", "line 1: '1e999' is not a number"},
        {"1 2 101\n", "line 1: 101 is outside -100 to 100"},
        {"0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n", "line 7: more than six rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseMatrixText(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const MatrixTextError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace zorvel::methods
