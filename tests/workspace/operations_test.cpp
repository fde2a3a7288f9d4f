/*
 * Checks the pixel operations and the workspace reset against hand-worked tables and exhaustive
 * sweeps. FilterChannels subtracts a level from each channel and stops at 0. CombinePair scales
 * the absolute channel difference of a left and a shifted right picture by level/100. WrapLevels
 * adds a value modulo 255. Every operation gets the same silent observer, and results are compared
 * with pictures built by FilledPicture or pixel by pixel.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/PixelAssertions.h"
#include "workspace/Operations.h"
#include "workspace/Workspace.h"

namespace zorvel {
namespace {

using testing::Describe;
using testing::FilledPicture;
using testing::PicturesEqual;

// The one observer passed to every operation call in this file.
SilentPassObserver silent;

// Each case runs on a picture 37 pixels wide, so that both the whole-word
// fast path and the pixel-by-pixel tail of a row are exercised.
constexpr int kWide = 37;

struct FilterCase {
    const char* name;
    Color pixel;
    int red, green, blue;
    Color expected;
};

TEST(FilterChannelsTest, Cases)
{
    // Each channel drops by its own level and stops at 0. At level 100, {150, 100, 40} gives {50,
    // 0, 0}; with levels (0, 255, 255) only red survives. The levels are given in red, green, blue
    // order.
    const FilterCase cases[] = {
        {"level 100 on all channels", {150, 100, 40}, 100, 100, 100, {50, 0, 0}},
        {"255 keeping red only", {150, 100, 40}, 0, 255, 255, {150, 0, 0}},
        {"255 keeping green and blue", {150, 100, 40}, 255, 0, 0, {0, 100, 40}},
        {"level 0 changes nothing", {150, 100, 40}, 0, 0, 0, {150, 100, 40}},
        {"channel equal to its level becomes 0", {100, 101, 99}, 100, 100, 100, {0, 1, 0}},
        {"initial settings blacken", {255, 255, 255}, 255, 255, 255, {0, 0, 0}},
    };
    for (const FilterCase& c : cases) {
        TBitmap picture = FilledPicture(kWide, 2, c.pixel);
        FilterChannels(picture, static_cast<std::uint8_t>(c.red), static_cast<std::uint8_t>(c.green),
                       static_cast<std::uint8_t>(c.blue), silent);
        EXPECT_TRUE(PicturesEqual(FilledPicture(kWide, 2, c.expected), picture)) << c.name;
    }
}

TEST(FilterChannelsTest, TwiceSubtractsTwice)
{
    // Levels add up over calls: 150 - 30 - 30 = 90 and 100 - 60 = 40, while 40 - 60 stops at 0.
    TBitmap picture = FilledPicture(kWide, 1, Color{150, 100, 40});
    FilterChannels(picture, 30, 30, 30, silent);
    FilterChannels(picture, 30, 30, 30, silent);
    EXPECT_TRUE(PicturesEqual(FilledPicture(kWide, 1, Color{90, 40, 0}), picture));
}

struct JoinCase {
    const char* name;
    Color left, right;
    int level;
    Color expected;
};

TEST(CombinePairTest, Cases)
{
    // The result is |left - right| * level / 100 per channel, using integer division. At level 50,
    // |10 - 250| = 240 gives 120; at level 33, 255 gives 84 (84.15 rounded down) and 3 gives 0.
    const JoinCase cases[] = {
        {"red + cyan at 100", {200, 0, 0}, {0, 120, 90}, 100, {200, 120, 90}},
        {"level 50", {10, 200, 30}, {250, 0, 30}, 50, {120, 100, 0}},
        {"level 0 is black", {10, 200, 30}, {250, 0, 30}, 0, {0, 0, 0}},
        {"identical sources are black", {77, 88, 99}, {77, 88, 99}, 100, {0, 0, 0}},
        {"level 33 drops the remainder", {255, 100, 3}, {0, 0, 0}, 33, {84, 33, 0}},
    };
    for (const JoinCase& c : cases) {
        TBitmap result;
        result.SetSize(kWide, 2);
        CombinePair(FilledPicture(kWide, 2, c.left), FilledPicture(kWide, 2, c.right), result,
                    static_cast<std::uint8_t>(c.level), 0, 0, silent);
        EXPECT_TRUE(PicturesEqual(FilledPicture(kWide, 2, c.expected), result)) << c.name;
    }
}

// The whole-word arithmetic must agree with the formula for every
// difference and every level the track bar can give.
TEST(CombinePairTest, EveryDifferenceAtEveryLevel)
{
    TBitmap left, right;
    left.SetSize(256, 1);
    right.SetSize(256, 1);
    // The colours are chosen so that red, green and blue all differ by exactly d: the blue
    // difference is |255 - (255 - d)| = d. One row therefore covers every difference from 0 to
    // 255.
    for (int d = 0; d < 256; ++d) {
        left.SetPixel(d, 0, Color{static_cast<std::uint8_t>(d), 0, 255});
        right.SetPixel(d, 0, Color{0, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(255 - d)});
    }
    for (int level = 0; level <= 100; ++level) {
        TBitmap result;
        result.SetSize(256, 1);
        CombinePair(left, right, result, static_cast<std::uint8_t>(level), 0, 0, silent);
        for (int d = 0; d < 256; ++d) {
            const auto scaled = static_cast<std::uint8_t>(d * level / 100);
            const auto blue = static_cast<std::uint8_t>(d * level / 100);
            ASSERT_EQ(result.Pixel(d, 0), (Color{scaled, scaled, blue})) << "d " << d << " level " << level;
        }
    }
}

// Left columns x: right pixel taken from x + dx. Each column of the left is
// its own colour so the test can see which right column landed where.
TEST(CombinePairTest, HorizontalAndVerticalOffsets)
{
    const int w = 9, h = 4;
    TBitmap left = FilledPicture(w, h, Color{200, 0, 0});
    TBitmap right;
    right.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            right.SetPixel(x, y, Color{0, static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 10)});

    struct OffsetCase {
        int dx, dy;
    };
    // Shifts of ±9 and 4 on a 9 x 4 picture put every read outside it. The ±10000 case checks that
    // very large shifts also land outside.
    for (const OffsetCase c : {OffsetCase{5, 0}, {-5, 0}, {0, 2}, {0, -3}, {9, 0}, {-9, 0}, {0, 4}, {3, -1},
                               {10000, -10000}}) {
        TBitmap result;
        result.SetSize(w, h);
        CombinePair(left, right, result, 100, c.dx, c.dy, silent);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int x2 = x + c.dx, y2 = y + c.dy;
                const bool inside = x2 >= 0 && x2 < w && y2 >= 0 && y2 < h;
                const Color expected = inside ? Color{200, static_cast<std::uint8_t>(x2 * 10),
                                                      static_cast<std::uint8_t>(y2 * 10)}
                                              : Color{200, 0, 0};
                ASSERT_EQ(result.Pixel(x, y), expected)
                    << "dx " << c.dx << " dy " << c.dy << " at " << x << ", " << y << ": "
                    << Describe(result.Pixel(x, y));
            }
    }
}

TEST(CombinePairTest, LeftLargerThanRightReadsWhiteOutsideTheRight)
{
    // Positions past the right picture's own size but inside the result read as white. Gray 100
    // against 255 gives 155, as at (4, 1) and at row 2, while (3, 1) is inside both pictures and
    // gives 0.
    TBitmap left = FilledPicture(6, 3, Color{100, 100, 100});
    TBitmap right = FilledPicture(4, 2, Color{100, 100, 100});
    TBitmap result;
    result.SetSize(6, 3);
    CombinePair(left, right, result, 100, 0, 0, silent);
    EXPECT_EQ(result.Pixel(3, 1), (Color{0, 0, 0}));
    EXPECT_EQ(result.Pixel(4, 1), (Color{155, 155, 155}));
    EXPECT_EQ(result.Pixel(0, 2), (Color{155, 155, 155}));
}

struct WrapCase {
    Color pixel;
    int value;
    Color expected;
};

TEST(WrapLevelsTest, Cases)
{
    // Each channel becomes (channel + value) % 255, so 255 and 0 both give 0. For example, 250 +
    // 10 = 260 gives 5, and 255 + 10 gives 10. A value of 0 still turns 255 into 0, and 127 + 128
    // = 255 gives 0.
    const WrapCase cases[] = {
        {{250, 0, 255}, 10, {5, 10, 10}},
        {{255, 254, 0}, 255, {0, 254, 0}},
        {{255, 254, 0}, 0, {0, 254, 0}},
        {{127, 128, 200}, 128, {0, 1, 73}},
        {{254, 1, 128}, 1, {0, 2, 129}},
    };
    for (const WrapCase& c : cases) {
        TBitmap picture = FilledPicture(kWide, 1, c.pixel);
        WrapLevels(picture, static_cast<std::uint8_t>(c.value), silent);
        EXPECT_TRUE(PicturesEqual(FilledPicture(kWide, 1, c.expected), picture))
            << Describe(c.pixel) << " + " << c.value;
    }
}

TEST(WrapLevelsTest, EveryChannelAtEveryValue)
{
    TBitmap base;
    base.SetSize(256, 1);
    // Red and blue run from 0 to 255 while green runs the other way, so one row covers every
    // channel value against every added value.
    for (int c = 0; c < 256; ++c)
        base.SetPixel(c, 0, Color{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c),
                                  static_cast<std::uint8_t>(c)});
    for (int value = 0; value < 256; ++value) {
        TBitmap picture = base.Clone();
        WrapLevels(picture, static_cast<std::uint8_t>(value), silent);
        for (int c = 0; c < 256; ++c) {
            const auto a = static_cast<std::uint8_t>((value + c) % 255);
            const auto b = static_cast<std::uint8_t>((value + 255 - c) % 255);
            ASSERT_EQ(picture.Pixel(c, 0), (Color{a, b, a})) << "value " << value << " channel " << c;
        }
    }
}

TEST(WorkspaceTest, InitialStateAndPrepareResult)
{
    Workspace ws;
    // Non-initial values are set first so that each reset done by InitialiseWorkspace can be seen.
    // TargetDialog is given a value so its return to no value is checked.
    ws.LeftSlot.Ready = true;
    ws.BatchLeftName = "x";
    ws.LastPictureKind = 2;
    ws.TargetDialog = "";
    InitialiseWorkspace(ws);
    EXPECT_FALSE(ws.LeftSlot.Ready || ws.RightSlot.Ready || ws.ResultSlot.Ready);
    EXPECT_TRUE(ws.BatchLeftName.empty() && ws.BatchRightName.empty() && ws.BatchOutputName.empty());
    EXPECT_EQ(ws.LastPictureKind, 1);
    EXPECT_FALSE(ws.TargetDialog.has_value());

    // PrepareResult sizes the result slot's working picture to the width and height it is given.
    PrepareResult(ws, 7, 3);
    EXPECT_EQ(ws.ResultSlot.Working.Width(), 7);
    EXPECT_EQ(ws.ResultSlot.Working.Height(), 3);
}

}  // namespace
}  // namespace zorvel
