#include "formats/PngWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "formats/ByteOrder.h"
#include "formats/Deflate.h"
#include "formats/OutputArena.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The Paeth predictor (PNG 9.4) without branches, so the compiler can do
// many bytes at once: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|.
inline std::uint8_t Paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The filter whose residuals, as signed bytes, sum smallest (libpng's
// heuristic), estimated on the first quarter of every 4 KiB of the row,
// which picks the same filters on photographs at a quarter of the cost. Each
// filter's sum is a loop of its own without branches, so the compiler does
// many bytes at once.
Filter ChooseFilter(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes)
{
    constexpr std::size_t kStride = 4096, kSample = 1024;
    const auto magnitude = [](int residual) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int8_t>(residual))); };
    // At most 2^20 samples of at most 128: the sums fit.
    std::uint32_t sums[5] = {0, 0, 0, 0, 0};
    for (std::size_t start = 0; start < bytes && start < (kStride << 10); start += kStride) {
        const std::size_t from = std::max<std::size_t>(start, 3), to = std::min(bytes, start + kSample);
        for (std::size_t i = from; i < to; ++i) sums[kNone] += magnitude(row[i]);
        for (std::size_t i = from; i < to; ++i) sums[kSub] += magnitude(row[i] - row[i - 3]);
        if (!prior) continue;
        for (std::size_t i = from; i < to; ++i) sums[kUp] += magnitude(row[i] - prior[i]);
        for (std::size_t i = from; i < to; ++i) sums[kAverage] += magnitude(row[i] - ((row[i - 3] + prior[i]) >> 1));
        for (std::size_t i = from; i < to; ++i) sums[kPaeth] += magnitude(row[i] - Paeth(row[i - 3], prior[i], prior[i - 3]));
    }
    const int filters = prior ? 5 : 2;
    int best = 0;
    for (int f = 1; f < filters; ++f)
        if (sums[f] < sums[best]) best = f;
    return static_cast<Filter>(best);
}

void FilterRow(Filter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, std::uint8_t* out)
{
    out[0] = filter;
    ++out;
    switch (filter) {
    case kNone: std::copy(row, row + bytes, out); return;
    case kSub:
        for (std::size_t i = 0; i < 3 && i < bytes; ++i) out[i] = row[i];
        for (std::size_t i = 3; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - 3]);
        return;
    case kUp:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        return;
    case kAverage:
        for (std::size_t i = 0; i < 3 && i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (prior[i] >> 1));
        for (std::size_t i = 3; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - 3] + prior[i]) >> 1));
        return;
    default:
        for (std::size_t i = 0; i < 3 && i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        for (std::size_t i = 3; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - Paeth(row[i - 3], prior[i], prior[i - 3]));
        return;
    }
}

// 0x00RRGGBB words to R, G, B bytes.
void ToRgb(const std::uint32_t* in, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 3) {
        const std::uint32_t p = in[x];
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
    }
}

// A PNG chunk: length, type, data, CRC of type and data.
std::vector<std::uint8_t> Chunk(const char* type, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> chunk(12 + size);
    PutBe32(chunk.data(), static_cast<std::uint32_t>(size));
    std::copy(type, type + 4, chunk.begin() + 4);
    if (size) std::copy(data, data + size, chunk.begin() + 8);
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + size)));
    PutBe32(chunk.data() + 8 + size, crc);
    return chunk;
}

struct Band {
    const std::uint8_t* chunk = nullptr;  // an IDAT chunk holding the band's deflate piece
    std::size_t chunkBytes = 0;
    std::uint32_t adler = 1;  // of the band's filtered bytes
    std::size_t filteredBytes = 0;
    int rows = 0;
};

// Rows are filtered and deflated this many bytes at a time, so that they are
// still in the processor's cache when deflated.
constexpr std::size_t kStepBytes = 256 * 1024;

class PngBands : public RowSink {
public:
    PngBands(int width, int height) : width_(width), height_(height), rgbBytes_(static_cast<std::size_t>(width) * 3) {}

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        if (count == 0) return true;
        const std::size_t rowBytes = 1 + rgbBytes_;
        const int stepRows = static_cast<int>(std::max<std::size_t>(1, kStepBytes / rowBytes));
        std::size_t room = 12;
        for (int first = 0; first < count; first += stepRows)
            room += DeflatePiece::Bound(rowBytes * static_cast<std::size_t>(std::min(stepRows, count - first)));
        Band out;
        out.rows = count;
        std::unique_ptr<Workspace> work = TakeWorkspace();
        work->rgb.resize(rgbBytes_ * 2);
        work->filtered.resize(rowBytes * static_cast<std::size_t>(std::min(stepRows, count)));
        if (work->chunk.size() < room) work->chunk.resize(room);
        DeflatePiece piece(work->chunk.data() + 8);
        std::uint8_t* current = work->rgb.data();
        std::uint8_t* prior = work->rgb.data() + rgbBytes_;
        for (int first = 0; first < count; first += stepRows) {
            const int rows = std::min(stepRows, count - first);
            for (int i = 0; i < rows; ++i) {
                ToRgb(band.Row(first + i), width_, current);
                // The row above a band's first row is in another band: none is used.
                const std::uint8_t* above = first + i > 0 ? prior : nullptr;
                const Filter filter = ChooseFilter(current, above, rgbBytes_);
                FilterRow(filter, current, above, rgbBytes_, work->filtered.data() + static_cast<std::size_t>(i) * rowBytes);
                std::swap(current, prior);
            }
            const std::size_t bytes = rowBytes * static_cast<std::size_t>(rows);
            out.adler = libdeflate_adler32(out.adler, work->filtered.data(), bytes);
            out.filteredBytes += bytes;
            piece.Add(work->filtered.data(), bytes);
        }
        const std::size_t size = piece.Finish(firstRow + count == height_);
        std::uint8_t* chunk = work->chunk.data();
        PutBe32(chunk, static_cast<std::uint32_t>(size));
        std::copy_n("IDAT", 4, chunk + 4);
        PutBe32(chunk + 8 + size, libdeflate_crc32(0, chunk + 4, 4 + size));
        out.chunkBytes = 12 + size;
        // Made in the thread's own buffer, kept in the arena at its true size.
        std::uint8_t* kept = arena_.Take(out.chunkBytes);
        std::copy_n(chunk, out.chunkBytes, kept);
        out.chunk = kept;
        GiveBack(std::move(work));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!bands_.emplace(firstRow, std::move(out)).second) invalid_ = true;
        return !invalid_;
    }

    // Writes the file; throws when the rows were not all given once.
    void Write(const std::string& path)
    {
        int next = 0;
        std::uint32_t adler = 1;
        for (const auto& [first, band] : bands_) {
            if (first != next) break;
            next += band.rows;
            adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes)));
        }
        if (invalid_ || next != height_)
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::uint8_t header[13] = {};
        PutBe32(header, static_cast<std::uint32_t>(width_));
        PutBe32(header + 4, static_cast<std::uint32_t>(height_));
        header[8] = 8;  // bits per sample
        header[9] = 2;  // RGB; compression, filter and interlace methods 0
        const std::vector<std::uint8_t> headerChunk = Chunk("IHDR", header, sizeof header);
        // The zlib stream: its header (deflate, 32 KiB window, fastest), the
        // bands' deflate pieces, the Adler-32 of all filtered bytes.
        static const std::uint8_t kZlibHeader[2] = {0x78, 0x01};
        const std::vector<std::uint8_t> zlibHeader = Chunk("IDAT", kZlibHeader, 2);
        std::uint8_t trailer[4];
        PutBe32(trailer, adler);
        const std::vector<std::uint8_t> zlibTrailer = Chunk("IDAT", trailer, 4);
        const std::vector<std::uint8_t> end = Chunk("IEND", nullptr, 0);
        ReplaceFileStreamed(path, [&](FileSink& sink) {
            if (!sink.Write(kSignature, 8) || !sink.Write(headerChunk.data(), headerChunk.size()) ||
                !sink.Write(zlibHeader.data(), zlibHeader.size()))
                return;
            for (const auto& entry : bands_)
                if (!sink.Write(entry.second.chunk, entry.second.chunkBytes)) return;
            if (sink.Write(zlibTrailer.data(), zlibTrailer.size())) sink.Write(end.data(), end.size());
        });
    }

private:
    // A thread's buffers for a band; kept for the next band.
    struct Workspace {
        std::vector<std::uint8_t> rgb;
        std::vector<std::uint8_t> filtered;
        std::vector<std::uint8_t> chunk;
    };

    std::unique_ptr<Workspace> TakeWorkspace()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty()) return std::make_unique<Workspace>();
        std::unique_ptr<Workspace> work = std::move(idle_.back());
        idle_.pop_back();
        return work;
    }
    void GiveBack(std::unique_ptr<Workspace> work)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(work));
    }

    const int width_;
    const int height_;
    const std::size_t rgbBytes_;
    std::mutex mutex_;
    OutputArena arena_;
    std::map<int, Band> bands_;
    std::vector<std::unique_ptr<Workspace>> idle_;
    std::atomic<bool> invalid_{false};
};

}  // namespace

void WritePng(const std::string& path, int width, int height, const WriteOptions&,
              const std::function<void(RowSink&)>& produce)
{
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    if (std::int64_t{width} * height > kMaxPicturePixels)
        throw PlatformError("Cannot write file \"" + path + "\". The picture is too large.");
    PngBands bands(width, height);
    produce(bands);
    bands.Write(path);
}

}  // namespace zorvel::formats
