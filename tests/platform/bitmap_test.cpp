/*
 * Tests the pixel container TBitmap. Reads outside the picture return kInvalidColor, and writes
 * outside it change nothing. Copies made with Assign or Share use the same pixels until one side
 * writes, while Clone takes its own memory at once. A picture that was ever shared copies on its
 * next write even after the other copy is gone. Impossible sizes are refused, and new or reused
 * memory starts black unless SetSizeForOverwrite is asked for.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"

namespace zorvel {
namespace {

using testing::FilledPicture;
using testing::PicturesEqual;

TEST(BitmapTest, ReadsOutsideGiveWhiteAndWritesOutsideDoNothing)
{
    TBitmap picture = FilledPicture(3, 2, Color{1, 2, 3});
    const TBitmap before = picture.Clone();
    // Points one past each edge, far to the left, and at the largest int, where adding to the
    // coordinate would overflow.
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}, {-100000, 5}, {2147483647, 0}}) {
        EXPECT_EQ(picture.Pixel(x, y), kInvalidColor) << x << ", " << y;
        picture.SetPixel(x, y, Color{9, 9, 9});
    }
    EXPECT_TRUE(PicturesEqual(before, picture));
    // An empty bitmap gives the same value for any read.
    EXPECT_EQ(TBitmap().Pixel(0, 0), kInvalidColor);
}

TEST(BitmapTest, CopiesShareUntilOneSideChanges)
{
    TBitmap original = FilledPicture(4, 4, Color{10, 20, 30});
    TBitmap copy;
    // Assign shares the pixels instead of copying them.
    copy.Assign(original);
    EXPECT_TRUE(copy.SharesPixelsWith(original));

    // The first write to the copy gives it pixels of its own, and the original keeps its values.
    copy.SetPixel(1, 1, Color{99, 0, 0});
    EXPECT_FALSE(copy.SharesPixelsWith(original));
    EXPECT_EQ(original.Pixel(1, 1), (Color{10, 20, 30}));
    EXPECT_EQ(copy.Pixel(1, 1), (Color{99, 0, 0}));

    // Writing to the source after a copy must not reach the copy either.
    TBitmap second = original.Share();
    original.SetPixel(0, 0, Color{1, 1, 1});
    EXPECT_EQ(second.Pixel(0, 0), (Color{10, 20, 30}));
}

TEST(BitmapTest, ACloneHasPixelsOfItsOwn)
{
    TBitmap original = FilledPicture(3, 2, Color{10, 20, 30});
    original.SetFormat(PixelFormat::Bits24);
    TBitmap clone = original.Clone();
    EXPECT_FALSE(clone.SharesPixelsWith(original));
    EXPECT_EQ(clone.Format(), PixelFormat::Bits24);
    EXPECT_TRUE(PicturesEqual(original, clone));
    clone.SetPixel(2, 1, Color{1, 1, 1});
    EXPECT_EQ(original.Pixel(2, 1), (Color{10, 20, 30}));
    EXPECT_EQ(TBitmap().Clone().Width(), 0);
}

// A picture shared once stays marked shared: when the other side is gone,
// the first write still copies, and a same-size SetSize takes fresh memory.
TEST(BitmapTest, APictureOnceSharedIsNotWrittenInPlace)
{
    TBitmap original = FilledPicture(4, 1, Color{5, 5, 5});
    // The row's address, kept to see whether a later write moves the pixels.
    const std::uint32_t* before = original.Row(0);
    { const TBitmap gone = original.Share(); }
    original.SetPixel(0, 0, Color{6, 6, 6});
    // The share is already gone, yet the write still moved the pixels to new memory.
    EXPECT_NE(original.Row(0), before);
    EXPECT_EQ(original.Pixel(0, 0), (Color{6, 6, 6}));
    EXPECT_EQ(original.Pixel(3, 0), (Color{5, 5, 5}));
    // Its own copy now: written in place.
    const std::uint32_t* own = original.Row(0);
    original.SetPixel(1, 0, Color{7, 7, 7});
    EXPECT_EQ(original.Row(0), own);
}

TEST(BitmapTest, CopyTakesSizeAndFormat)
{
    TBitmap source = FilledPicture(5, 1, Color{});
    source.SetFormat(PixelFormat::Bits8);
    TBitmap target = FilledPicture(2, 7, Color{});
    // Assign replaces the target's size and format with the source's.
    target.Assign(source);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.Height(), 1);
    EXPECT_EQ(target.Format(), PixelFormat::Bits8);
}

TEST(BitmapTest, SetSizeOfASharedPictureLeavesTheOtherIntact)
{
    TBitmap original = FilledPicture(3, 3, Color{7, 7, 7});
    TBitmap copy = original.Share();
    // Resizing the shared copy gives it its own memory, so neither the resize nor the following
    // write reaches the original.
    copy.SetSize(2, 2);
    copy.SetPixel(0, 0, Color{});
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 3, Color{7, 7, 7}), original));
}

TEST(BitmapTest, MovedFromPictureIsEmpty)
{
    TBitmap original = FilledPicture(3, 3, Color{7, 7, 7});
    TBitmap moved = std::move(original);
    EXPECT_EQ(original.Width(), 0);  // NOLINT(bugprone-use-after-move): the state after a move is defined
    EXPECT_EQ(original.Pixel(0, 0), kInvalidColor);
    EXPECT_EQ(moved.Pixel(2, 2), (Color{7, 7, 7}));
}

TEST(BitmapTest, RefusesNegativeAndAbsurdSizes)
{
    TBitmap picture;
    EXPECT_THROW(picture.SetSize(-1, 1), PlatformError);
    // 1<<30 by 1<<30 overflows an int pixel count, and 65000 × 65000 is about 4.2 billion pixels.
    // Both are refused, and the picture stays empty.
    EXPECT_THROW(picture.SetSize(1 << 30, 1 << 30), PlatformError);
    EXPECT_THROW(picture.SetSize(65000, 65000), PlatformError);
    EXPECT_EQ(picture.Width(), 0);
    // A zero width or height is allowed and gives an empty picture.
    picture.SetSize(0, 5);
    EXPECT_TRUE(picture.Empty());
}

TEST(BitmapTest, LargePictureStartsBlackAndKeepsItsPixels)
{
    TBitmap picture;
    picture.SetSize(2000, 1000);  // large enough for the mapped buffer
    EXPECT_EQ(picture.Pixel(1999, 999), (Color{}));
    picture.SetPixel(1999, 999, Color{1, 2, 3});
    TBitmap copy = picture.Share();
    copy.SetPixel(0, 0, Color{4, 5, 6});
    EXPECT_EQ(copy.Pixel(1999, 999), (Color{1, 2, 3}));
    // The write to the copy did not reach the picture, and the black pixel there remains.
    EXPECT_EQ(picture.Pixel(0, 0), (Color{}));
}

TEST(BitmapTest, RecycledMemoryIsClearedForANewPicture)
{
    // Each round fills every pixel with a color, so if the next round reuses that memory, the
    // black checks show it was cleared.
    for (int round = 0; round < 3; ++round) {
        TBitmap picture;
        picture.SetSize(1500, 1000);
        EXPECT_EQ(picture.Pixel(700, 500), (Color{})) << "round " << round;
        EXPECT_EQ(picture.Pixel(1499, 999), (Color{})) << "round " << round;
        for (int y = 0; y < picture.Height(); ++y)
            std::fill_n(picture.MutableRow(y), picture.Width(), PackColor(Color{9, 8, 7}));
    }
    // A picture about to be overwritten may come with old pixels, but a
    // copy of it is still its own.
    TBitmap a;
    // Unlike SetSize, this call may return memory that still holds old pixels; sharing still
    // copies on write.
    a.SetSizeForOverwrite(1500, 1000);
    a.SetPixel(0, 0, Color{1, 2, 3});
    TBitmap b = a.Share();
    b.SetPixel(0, 0, Color{4, 5, 6});
    EXPECT_EQ(a.Pixel(0, 0), (Color{1, 2, 3}));
}

}  // namespace
}  // namespace zorvel
