#include "cli/PairMemory.h"

#include <algorithm>
#include <exception>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

#include "formats/PictureFormats.h"
#include "platform/FileIO.h"

namespace zorvel::cli {

namespace {

using pipeline::kWidestJpeg;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The bands of the sources (two sets of two, for each side), a result band
// for each of the two threads and a scratch piece; each side's read buffer
// (at most 1 MiB and a piece), libjpeg's rows (a few dozen rows of samples
// of a picture at most 65,535 wide); and the program itself.
std::int64_t BandsAndReaders(int width, int height)
{
    const BandShape shape = BandShapeOf(width);
    const std::int64_t band = std::int64_t{std::min(shape.rows, height)} * shape.columns * 4;
    const std::int64_t readers = 2 * (2 * kMiB + std::int64_t{std::min(width, kWidestJpeg)} * 128);
    return 11 * band + readers + 32 * kMiB;
}

// The width, height and held memory a picture's headers tell.
struct PictureFacts {
    int width = 0;
    int height = 0;
    std::int64_t held = 0;
    std::int64_t Pixels() const { return std::int64_t{width} * height; }
};

std::optional<PictureFacts> Peek(const std::string& path)
{
    try {
        const InputFile file(path);
        // A JPEG side that would hold more than its share fails when its
        // decompression starts.
        if (const std::optional<formats::ReadingFacts> facts = formats::ReadingFactsOf(file, kSideHeldMemory))
            return PictureFacts{facts->width, facts->height, facts->held};
        return PictureFacts{1, 1, static_cast<std::int64_t>(file.Size())};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::int64_t BandRunMemory(int width, int height, std::int64_t leftHeld, std::int64_t rightHeld)
{
    return BandsAndReaders(width, height) + leftHeld + rightHeld;
}

std::int64_t AlignedRunMemory(std::int64_t leftPixels, std::int64_t rightPixels, std::int64_t mostHeld)
{
    // Both pictures at 4 bytes a pixel; while they are decoded, each JPEG's
    // coefficients, afterwards the alignment's brightness levels and sums.
    const std::int64_t pixels = leftPixels + rightPixels;
    const std::int64_t work = std::max(2 * mostHeld, pixels * 2);
    const int width = static_cast<int>(std::min<std::int64_t>(std::max(leftPixels, rightPixels), kMaxBandColumns));
    return pixels * 4 + work + BandsAndReaders(width, 1 << 16);
}

std::int64_t CardRunMemory(std::int64_t scanPixels, std::int64_t held)
{
    // The scan is read by bands: its small overview, then the two
    // photographs cut out of it (together at most the scan's pixels) and
    // their alignment.
    const std::int64_t work = std::max(held, scanPixels * 2);
    const int width = static_cast<int>(std::min<std::int64_t>(scanPixels, kMaxBandColumns));
    return scanPixels * 4 + work + BandsAndReaders(width, 1 << 16);
}

std::int64_t PairMemoryNeed(const PairNames& pair, const CommandLine& line)
{
    if (!line.card.empty()) {
        const auto scan = Peek(pair.left);
        return scan ? CardRunMemory(scan->Pixels(), scan->held) : BandRunMemory(1, 1, 0, 0);
    }
    const auto left = Peek(pair.left);
    const auto right = Peek(pair.right);
    if (!left || !right) return BandRunMemory(1, 1, 0, 0);
    if (line.align.mode != AlignSettings::Mode::Off)
        return AlignedRunMemory(left->Pixels(), right->Pixels(), std::max(left->held, right->held));
    // Pictures of different sizes fail before their rows are read.
    if (left->width != right->width || left->height != right->height) return BandRunMemory(1, 1, 0, 0);
    return BandRunMemory(left->width, left->height, left->held, right->held);
}

std::int64_t MachineMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageBytes = ::sysconf(_SC_PAGESIZE);
    std::int64_t total = pages > 0 && pageBytes > 0 ? std::int64_t{pages} * pageBytes / 2 : kMaxPairMemory;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            total = std::min<std::int64_t>(total, static_cast<std::int64_t>(limit.rlim_cur / 4 * 3));
    }
    return total;
}

void MemoryBudget::Take(std::int64_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return taken_ == 0 || taken_ + bytes <= total_; });
    taken_ += bytes;
    peak_ = std::max(peak_, taken_);
}

void MemoryBudget::Give(std::int64_t bytes)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        taken_ -= bytes;
    }
    freed_.notify_all();
}

std::int64_t MemoryBudget::Peak() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
}

}  // namespace zorvel::cli
