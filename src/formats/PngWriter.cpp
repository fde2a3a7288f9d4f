#include "formats/PngWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <zlib.h>

#include "formats/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

// zlib's run-length strategy, made for filtered picture rows: on a
// 24-megapixel anaglyph it took about two thirds of the processor time of
// level 1's default strategy for a file 7 % larger than libpng's at its
// fastest level (bench/formats_bench).
constexpr int kDeflateLevel = 1;
constexpr int kDeflateStrategy = Z_RLE;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

inline std::uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The residual of byte i of the row under a filter; prior is the row above
// (nullptr: none known, only None and Sub are used).
inline std::uint8_t Residual(Filter filter, const std::uint8_t* row, const std::uint8_t* prior, std::size_t i)
{
    const int x = row[i];
    const int a = i >= 3 ? row[i - 3] : 0;
    const int b = prior[i];
    const int c = i >= 3 ? prior[i - 3] : 0;
    switch (filter) {
    case kSub: return static_cast<std::uint8_t>(x - a);
    case kUp: return static_cast<std::uint8_t>(x - b);
    case kAverage: return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case kPaeth: return static_cast<std::uint8_t>(x - Paeth(a, b, c));
    default: return static_cast<std::uint8_t>(x);
    }
}

inline int Magnitude(std::uint8_t v) { return v < 128 ? v : 256 - v; }

// libpng's heuristic: the filter whose residuals, as signed bytes, sum
// smallest. Estimated on every fourth pixel, which picks the same filter
// for photographs at a quarter of the cost.
Filter ChooseFilter(const std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes)
{
    long sums[5] = {0, 0, 0, 0, 0};
    const int filters = prior ? 5 : 2;
    for (std::size_t i = 3; i + 3 <= bytes; i += 12)
        for (std::size_t k = i; k < i + 3; ++k) {
            sums[kNone] += Magnitude(row[k]);
            sums[kSub] += Magnitude(Residual(kSub, row, row, k));
            if (prior) {
                sums[kUp] += Magnitude(Residual(kUp, row, prior, k));
                sums[kAverage] += Magnitude(Residual(kAverage, row, prior, k));
                sums[kPaeth] += Magnitude(Residual(kPaeth, row, prior, k));
            }
        }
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
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
        return;
    case kUp:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prior[i]);
        return;
    default:
        for (std::size_t i = 0; i < bytes; ++i) out[i] = Residual(filter, row, prior, i);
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
    std::vector<std::uint8_t> chunk;  // an IDAT chunk holding the band's deflate stream
    std::uint32_t adler = 1;          // of the band's filtered bytes
    std::size_t filteredBytes = 0;
    int rows = 0;
};

class PngBands : public RowSink {
public:
    PngBands(int width, int height) : width_(width), height_(height), rgbBytes_(static_cast<std::size_t>(width) * 3) {}
    ~PngBands() override
    {
        for (const auto& work : workspaces_) deflateEnd(&work->stream);
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        if (count == 0) return true;
        Band out;
        out.rows = count;
        Workspace* work = TakeWorkspace();
        if (!work) {
            failed_ = true;
            return false;
        }
        work->rgb.resize(rgbBytes_ * 2);
        work->filtered.resize((1 + rgbBytes_) * static_cast<std::size_t>(count));
        std::uint8_t* current = work->rgb.data();
        std::uint8_t* prior = work->rgb.data() + rgbBytes_;
        for (int i = 0; i < count; ++i) {
            ToRgb(band.Row(i), width_, current);
            // The row above a band's first row is in another band: none is used.
            const std::uint8_t* above = i > 0 ? prior : nullptr;
            const Filter filter = ChooseFilter(current, above, rgbBytes_);
            FilterRow(filter, current, above, rgbBytes_, work->filtered.data() + static_cast<std::size_t>(i) * (1 + rgbBytes_));
            std::swap(current, prior);
        }
        out.filteredBytes = work->filtered.size();
        out.adler = static_cast<std::uint32_t>(adler32(1, work->filtered.data(), static_cast<uInt>(out.filteredBytes)));
        const bool deflated = Deflate(*work, firstRow + count == height_, out.chunk);
        GiveBack(work);
        if (!deflated) {
            failed_ = true;
            return false;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!bands_.emplace(firstRow, std::move(out)).second) invalid_ = true;
        return !invalid_;
    }

    // The whole file's pieces, in order; throws when the rows were not all given once.
    std::vector<std::vector<std::uint8_t>> Finish(const std::string& path)
    {
        if (failed_) throw PlatformError("Cannot write file \"" + path + "\". Compression failed.");
        int next = 0;
        std::uint32_t adler = 1;
        for (const auto& [first, band] : bands_) {
            if (first != next) break;
            next += band.rows;
            adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes)));
        }
        if (invalid_ || next != height_)
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        std::vector<std::vector<std::uint8_t>> pieces;
        static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        pieces.emplace_back(kSignature, kSignature + 8);
        std::uint8_t header[13] = {};
        PutBe32(header, static_cast<std::uint32_t>(width_));
        PutBe32(header + 4, static_cast<std::uint32_t>(height_));
        header[8] = 8;  // bits per sample
        header[9] = 2;  // RGB; compression, filter and interlace methods 0
        pieces.push_back(Chunk("IHDR", header, sizeof header));
        // The zlib stream: its header (deflate, 32 KiB window, fastest), the
        // bands' deflate streams, the Adler-32 of all filtered bytes.
        static const std::uint8_t kZlibHeader[2] = {0x78, 0x01};
        pieces.push_back(Chunk("IDAT", kZlibHeader, 2));
        for (auto& entry : bands_) pieces.push_back(std::move(entry.second.chunk));
        std::uint8_t trailer[4];
        PutBe32(trailer, adler);
        pieces.push_back(Chunk("IDAT", trailer, 4));
        pieces.push_back(Chunk("IEND", nullptr, 0));
        return pieces;
    }

private:
    // What a thread needs to filter and deflate a band; kept for the next band.
    struct Workspace {
        z_stream stream{};
        std::vector<std::uint8_t> rgb;
        std::vector<std::uint8_t> filtered;
        std::vector<std::uint8_t> deflated;
    };

    // Deflates the band as a raw stream of its own: every band but the last
    // ends with a sync flush (byte-aligned, not final), the last one ends the
    // stream. The chunk gets exactly the compressed bytes, framed as IDAT.
    static bool Deflate(Workspace& work, bool last, std::vector<std::uint8_t>& chunk)
    {
        z_stream& stream = work.stream;
        const uLong bound = deflateBound(&stream, static_cast<uLong>(work.filtered.size())) + 16;
        if (work.deflated.size() < bound) work.deflated.resize(bound);
        stream.next_in = work.filtered.data();
        stream.avail_in = static_cast<uInt>(work.filtered.size());
        stream.next_out = work.deflated.data();
        stream.avail_out = static_cast<uInt>(bound);
        const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (!(last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0))) return false;
        const std::size_t size = bound - stream.avail_out;
        chunk.resize(12 + size);
        PutBe32(chunk.data(), static_cast<std::uint32_t>(size));
        std::copy_n("IDAT", 4, chunk.begin() + 4);
        std::copy_n(work.deflated.data(), size, chunk.begin() + 8);
        PutBe32(chunk.data() + 8 + size, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + size))));
        return true;
    }

    Workspace* TakeWorkspace()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                Workspace* work = idle_.back();
                idle_.pop_back();
                return deflateReset(&work->stream) == Z_OK ? work : nullptr;
            }
        }
        auto work = std::make_unique<Workspace>();
        if (deflateInit2(&work->stream, kDeflateLevel, Z_DEFLATED, -15, 8, kDeflateStrategy) != Z_OK) return nullptr;
        const std::lock_guard<std::mutex> lock(mutex_);
        workspaces_.push_back(std::move(work));
        return workspaces_.back().get();
    }
    void GiveBack(Workspace* work)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(work);
    }

    const int width_;
    const int height_;
    const std::size_t rgbBytes_;
    std::mutex mutex_;
    std::map<int, Band> bands_;
    std::vector<std::unique_ptr<Workspace>> workspaces_;
    std::vector<Workspace*> idle_;
    std::atomic<bool> invalid_{false};
    std::atomic<bool> failed_{false};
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
    const std::vector<std::vector<std::uint8_t>> pieces = bands.Finish(path);
    ReplaceFileStreamed(path, [&](FileSink& sink) {
        for (const auto& piece : pieces)
            if (!sink.Write(piece.data(), piece.size())) return;
    });
}

}  // namespace zorvel::formats
