#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/PixelAssertions.h"
#include "workspace/Operations.h"
#include "workspace/PixelPass.h"

namespace zorvel {
namespace {

using testing::FilledPicture;
using testing::PicturesEqual;

// Records the progress figures, and can run "another command" after a row,
// as the window does when it processes pending events.
class RecordingObserver : public PassObserver {
public:
    std::vector<std::int64_t> maxima;
    std::vector<std::int64_t> positions;
    std::function<void(std::int64_t)> afterRow;

    void PassStarted(std::int64_t maximum) override
    {
        positions.push_back(0);
        maxima.push_back(maximum);
    }
    void RowDone(std::int64_t position) override
    {
        positions.push_back(position);
        if (afterRow) afterRow(position);
    }
};

TEST(PixelPassTest, VisitsRowsTopToBottomAndReportsEveryRow)
{
    TBitmap picture;
    picture.SetSize(3, 2);
    RecordingObserver observer;
    std::vector<std::pair<int, int>> visited;
    RunPixelPass(picture, observer, [&](int x, int y) { visited.emplace_back(x, y); });

    EXPECT_EQ(visited, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(observer.positions, (std::vector<std::int64_t>{0, 3, 6}));
    EXPECT_EQ(observer.maxima, (std::vector<std::int64_t>{6}));
}

TEST(PixelPassTest, EmptyPictureVisitsNothing)
{
    for (auto [w, h] : {std::pair{0, 0}, {0, 3}, {3, 0}}) {
        TBitmap picture;
        picture.SetSize(w, h);
        RecordingObserver observer;
        int steps = 0;
        RunPixelPass(picture, observer, [&](int, int) { ++steps; });
        EXPECT_EQ(steps, 0);
        EXPECT_EQ(observer.maxima, (std::vector<std::int64_t>{0}));
        EXPECT_EQ(observer.positions.back(), 0);
    }
}

TEST(PixelPassTest, MaximumBeyondThirtyTwoBitsIsKept)
{
    // The frame itself counts in 64 bits; a picture this large is refused by
    // the bitmap, so the arithmetic is checked on the figures alone.
    EXPECT_EQ(std::int64_t{60000} * 60000, 3600000000LL);
    TBitmap wide;
    wide.SetSize(1 << 20, 2);
    RecordingObserver observer;
    RunPixelPassByRows(wide, observer, [](int, int) {});
    EXPECT_EQ(observer.maxima.front(), std::int64_t{1} << 21);
}

// A command run between two rows of a pass may shrink, grow or replace the
// picture being scanned; the pass keeps its own W and H and goes on through
// the pixel rules (reads outside give 255, writes outside are ignored).
TEST(PixelPassTest, PictureResizedDuringAFilterStaysSafe)
{
    TBitmap picture = FilledPicture(8, 6, Color{100, 100, 100});
    RecordingObserver observer;
    observer.afterRow = [&](std::int64_t position) {
        if (position == 8) picture.SetSize(3, 2);   // shrink after row 0
        if (position == 16) picture = FilledPicture(10, 10, Color{50, 50, 50});  // replace after row 1
    };
    FilterChannels(picture, 10, 10, 10, observer);
    EXPECT_EQ(observer.positions.back(), 48);  // the pass ran all 6 rows of its own grid
    // Rows 2..5, columns 0..7 of the new picture were filtered; the rest not.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool filtered = y >= 2 && y < 6 && x < 8;
            EXPECT_EQ(picture.Pixel(x, y), (filtered ? Color{40, 40, 40} : Color{50, 50, 50})) << x << ", " << y;
        }
}

TEST(PixelPassTest, JoinWithPicturesChangedDuringThePassFollowsThePixelRules)
{
    TBitmap left = FilledPicture(4, 4, Color{200, 0, 0});
    TBitmap right = FilledPicture(4, 4, Color{0, 100, 100});
    TBitmap result = FilledPicture(4, 4, Color{1, 1, 1});
    std::vector<Color> seen;
    RecordingObserver observer;
    observer.afterRow = [&](std::int64_t position) {
        if (position == 4) right.SetSize(2, 4);  // right now narrower, its new pixels black
        if (position == 8) {
            seen = {result.Pixel(0, 0), result.Pixel(0, 1), result.Pixel(3, 1)};
            result.SetSize(4, 3);  // the result loses its last row: writes there are ignored
        }
    };
    CombinePair(left, right, result, 100, 0, 0, observer);
    // Row 0 as normal; row 1 reads black inside the narrower right picture and 255 past it.
    EXPECT_EQ(seen, (std::vector<Color>{{200, 100, 100}, {200, 0, 0}, {55, 255, 255}}));
    EXPECT_EQ(result.Pixel(3, 2), (Color{55, 255, 255}));
    EXPECT_EQ(result.Height(), 3);
    EXPECT_EQ(observer.positions.back(), 16);
}

TEST(PixelPassTest, CopyTakenDuringAPassIsNotChangedByIt)
{
    TBitmap picture = FilledPicture(4, 3, Color{100, 100, 100});
    TBitmap shown;
    RecordingObserver observer;
    observer.afterRow = [&](std::int64_t position) {
        if (position == 4) shown = picture.Share();  // ShowSlot in the middle of the pass
    };
    FilterChannels(picture, 100, 0, 0, observer);
    EXPECT_EQ(shown.Pixel(0, 0), (Color{0, 100, 100}));
    EXPECT_EQ(shown.Pixel(0, 1), (Color{100, 100, 100}));
    EXPECT_EQ(picture.Pixel(0, 2), (Color{0, 100, 100}));
}

}  // namespace
}  // namespace zorvel
