// Pictures shared between threads, as the pipeline's helper threads share
// them: built and run under ThreadSanitizer too, which reports any write
// that is not ordered with a read of the same memory in another thread.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Bitmap.h"
#include "support/PixelAssertions.h"

namespace zorvel {
namespace {

using testing::FilledPicture;
using testing::PicturesEqual;

constexpr Color kGray{10, 20, 30};

// Several threads copy one picture that none of them may change, at once:
// each holds its copies until all have them, then changes them. The count
// is relaxed so that it orders nothing that the copies do not order.
TEST(BitmapThreads, ThreadsCopyOnePictureAtOnce)
{
    const TBitmap source = FilledPicture(64, 8, kGray);
    std::vector<std::thread> threads;
    std::vector<TBitmap> shares(4);
    std::vector<TBitmap> clones(4);
    std::atomic<int> copied{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            shares[t] = source.Share();
            clones[t] = source.Clone();
            copied.fetch_add(1, std::memory_order_relaxed);
            while (copied.load(std::memory_order_relaxed) < 4) std::this_thread::yield();
            shares[t].SetPixel(t, 0, Color{static_cast<std::uint8_t>(t), 0, 0});
            clones[t].SetPixel(t, 1, Color{static_cast<std::uint8_t>(t), 0, 0});
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(PicturesEqual(FilledPicture(64, 8, kGray), source));
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(shares[t].Pixel(t, 0), (Color{static_cast<std::uint8_t>(t), 0, 0})) << t;
        EXPECT_EQ(shares[t].Pixel(t, 1), kGray) << t;
        EXPECT_EQ(clones[t].Pixel(t, 1), (Color{static_cast<std::uint8_t>(t), 0, 0})) << t;
    }
}

// Another thread reads a share and drops it; the owner, not waiting for that
// thread, then writes its picture. Deciding from the number of holders would
// write in place, unordered with the other thread's reads.
TEST(BitmapThreads, AShareDroppedInAnotherThreadIsNotWrittenOver)
{
    TBitmap owner = FilledPicture(64, 8, kGray);
    TBitmap lent = owner.Share();
    std::atomic<bool> dropped{false};
    Color seen{};
    std::thread reader([&] {
        {
            const TBitmap share = std::move(lent);
            seen = share.Pixel(63, 7);
        }
        dropped.store(true, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) std::this_thread::yield();
    owner.SetPixel(63, 7, Color{1, 2, 3});
    reader.join();
    EXPECT_EQ(seen, kGray);
    EXPECT_EQ(owner.Pixel(63, 7), (Color{1, 2, 3}));
}

}  // namespace
}  // namespace zorvel
