#include "formats/PngWriter.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "formats/ByteOrder.h"
#include "formats/Deflate.h"
#include "formats/OutputArena.h"
#include "formats/StereoWriters.h"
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

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::vector<std::uint8_t> HeaderChunk(int width, int height)
{
    std::uint8_t header[13] = {};
    PutBe32(header, static_cast<std::uint32_t>(width));
    PutBe32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB; compression, filter and interlace methods 0
    return Chunk("IHDR", header, sizeof header);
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

// Filters and deflates each band given in the thread that gives it. With a
// file, a band's IDAT chunk goes to the file as soon as the bands above it
// have gone, and its buffer is used again; without, the chunks are kept
// until ZlibStream.
class PngBands : public RowSink {
public:
    PngBands(int width, int height, FileSink* file = nullptr)
        : width_(width), height_(height), rgbBytes_(static_cast<std::size_t>(width) * 3), file_(file)
    {
    }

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
        if (file_) {
            // The chunk's buffer goes with the band; the thread takes a spare one.
            std::vector<std::uint8_t> chunkBuffer;
            chunkBuffer.swap(work->chunk);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!spare_.empty()) {
                    work->chunk.swap(spare_.back());
                    spare_.pop_back();
                }
            }
            GiveBack(std::move(work));
            return PutInOrder(firstRow, std::move(out), std::move(chunkBuffer));
        }
        // Made in the thread's own buffer, kept in the arena at its true size.
        std::uint8_t* kept = arena_.Take(out.chunkBytes);
        std::copy_n(chunk, out.chunkBytes, kept);
        out.chunk = kept;
        GiveBack(std::move(work));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!bands_.emplace(firstRow, std::move(out)).second) invalid_ = true;
        return !invalid_;
    }

    // The picture's zlib stream as IDAT chunks, in order: the stream's
    // header, the bands' deflate pieces, the Adler-32 of all filtered bytes.
    // Throws when the rows were not all given once.
    struct Stream {
        std::vector<std::uint8_t> header;
        std::vector<std::pair<const std::uint8_t*, std::size_t>> bands;
        std::vector<std::uint8_t> trailer;
    };
    Stream ZlibStream(const std::string& path) const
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
        Stream stream;
        static const std::uint8_t kZlibHeader[2] = {0x78, 0x01};  // as WritePng's
        stream.header = Chunk("IDAT", kZlibHeader, 2);
        for (const auto& entry : bands_) stream.bands.emplace_back(entry.second.chunk, entry.second.chunkBytes);
        std::uint8_t trailer[4];
        PutBe32(trailer, adler);
        stream.trailer = Chunk("IDAT", trailer, 4);
        return stream;
    }

    // Written to a file, a band that comes early is held until the bands
    // above it have gone.
    bool WantsRowsInOrder() const override { return file_ != nullptr; }

    // With a file: writes the stream's end (the Adler-32 of all filtered
    // bytes) and the IEND chunk after the last band; throws when the rows
    // were not all given once.
    void Finish(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (writeFailed_) return;  // the file reports why
        if (invalid_ || next_ != height_ || !waiting_.empty())
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        std::uint8_t trailer[4];
        PutBe32(trailer, adler_);
        end_ = Chunk("IDAT", trailer, 4);
        const std::vector<std::uint8_t> end = Chunk("IEND", nullptr, 0);
        end_.insert(end_.end(), end.begin(), end.end());
        // Written now: the chunks end with this object.
        if (file_->Write(end_.data(), end_.size())) file_->Flush();
    }

private:
    // A band deflated, waiting for the bands above it.
    struct Waiting {
        Band band;
        std::vector<std::uint8_t> buffer;  // holds band.chunk
    };

    // Writes the band and every band waiting after it, once all above it
    // have been written.
    bool PutInOrder(int firstRow, Band band, std::vector<std::uint8_t> buffer)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (firstRow != next_) {
            // It waits at its true size; the buffer, made for the band's
            // bound, is used again.
            std::vector<std::uint8_t> kept(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(band.chunkBytes));
            spare_.push_back(std::move(buffer));
            buffer = std::move(kept);
        }
        band.chunk = buffer.data();
        if (firstRow < next_ || !waiting_.emplace(firstRow, Waiting{band, std::move(buffer)}).second) invalid_ = true;
        while (!invalid_ && !writeFailed_ && !waiting_.empty() && waiting_.begin()->first == next_) {
            Waiting& first = waiting_.begin()->second;
            if (!file_->Write(first.band.chunk, first.band.chunkBytes) || !file_->Flush()) writeFailed_ = true;
            adler_ = static_cast<std::uint32_t>(
                adler32_combine(adler_, first.band.adler, static_cast<z_off_t>(first.band.filteredBytes)));
            next_ += first.band.rows;
            if (first.buffer.size() > first.band.chunkBytes) spare_.push_back(std::move(first.buffer));
            waiting_.erase(waiting_.begin());
        }
        return !invalid_ && !writeFailed_;
    }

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
    FileSink* const file_;
    // Written to the file: bands taken in order, from row next_.
    std::map<int, Waiting> waiting_;
    std::vector<std::vector<std::uint8_t>> spare_;  // buffers of bands written
    int next_ = 0;
    std::uint32_t adler_ = 1;
    bool writeFailed_ = false;
    std::vector<std::uint8_t> end_;  // the stream's end and IEND
    std::mutex mutex_;
    OutputArena arena_;
    std::map<int, Band> bands_;
    std::vector<std::unique_ptr<Workspace>> idle_;
    std::atomic<bool> invalid_{false};
};

}  // namespace

namespace {

// An APNG frame control chunk: the frame covers the whole picture, shows
// for its delay, and replaces what was there.
std::vector<std::uint8_t> FrameControl(std::uint32_t sequence, int width, int height, int milliseconds)
{
    std::uint8_t control[26] = {};
    PutBe32(control, sequence);
    PutBe32(control + 4, static_cast<std::uint32_t>(width));
    PutBe32(control + 8, static_cast<std::uint32_t>(height));
    // x and y offsets 0; delay milliseconds / 1000 s; dispose and blend 0
    // (none, source).
    control[20] = static_cast<std::uint8_t>(milliseconds >> 8);
    control[21] = static_cast<std::uint8_t>(milliseconds);
    control[22] = 1000 >> 8;
    control[23] = 1000 & 0xFF;
    return Chunk("fcTL", control, sizeof control);
}

// An IDAT chunk's data as an fdAT chunk: the sequence number before it, its
// CRC made again.
std::vector<std::uint8_t> FrameData(std::uint32_t sequence, const std::uint8_t* idat, std::size_t idatBytes)
{
    const std::size_t size = idatBytes - 12;
    std::vector<std::uint8_t> chunk(16 + size);
    PutBe32(chunk.data(), static_cast<std::uint32_t>(size + 4));
    std::copy_n("fdAT", 4, chunk.data() + 4);
    PutBe32(chunk.data() + 8, sequence);
    std::copy_n(idat + 8, size, chunk.data() + 12);
    PutBe32(chunk.data() + 12 + size, libdeflate_crc32(0, chunk.data() + 4, 8 + size));
    return chunk;
}

}  // namespace

void WriteAnimatedPng(const std::string& path, int width, int height, const WriteOptions& options,
                      const std::function<void(RowSink&)>& produce)
{
    const int frames = options.frames;
    if (frames < 1 || height % frames != 0)
        throw PlatformError("Cannot write file \"" + path + "\". The frames are not of one height.");
    const int frameHeight = height / frames;
    if (options.frameMilliseconds < 1 || options.frameMilliseconds > 0xFFFF)
        throw PlatformError("Cannot write file \"" + path + "\". A frame's delay must be 1 to 65535 ms.");
    std::vector<std::unique_ptr<PngBands>> bands;
    std::vector<RowSink*> sinks;
    for (int i = 0; i < frames; ++i) {
        bands.push_back(std::make_unique<PngBands>(width, frameHeight));
        sinks.push_back(bands.back().get());
    }
    FrameRows rows(sinks, width, frameHeight);
    produce(rows);
    std::vector<PngBands::Stream> streams;
    for (const auto& frame : bands) streams.push_back(frame->ZlibStream(path));
    // acTL: the number of frames, played again and again (0).
    std::uint8_t control[8] = {};
    PutBe32(control, static_cast<std::uint32_t>(frames));
    const std::vector<std::uint8_t> animation = Chunk("acTL", control, sizeof control);
    const std::vector<std::uint8_t> headerChunk = HeaderChunk(width, frameHeight);
    const std::vector<std::uint8_t> end = Chunk("IEND", nullptr, 0);
    // The sink writes from where the bytes lie until the end: the chunks
    // made on the way are kept here.
    std::deque<std::vector<std::uint8_t>> made;
    ReplaceFileStreamed(path, [&](FileSink& sink) {
        if (!sink.Write(kSignature, 8) || !sink.Write(headerChunk.data(), headerChunk.size()) ||
            !sink.Write(animation.data(), animation.size()))
            return;
        // The first frame is the default picture, in IDAT chunks; the others
        // in fdAT chunks. fcTL and fdAT chunks share one sequence.
        std::uint32_t sequence = 0;
        for (std::size_t f = 0; f < streams.size(); ++f) {
            const std::vector<std::uint8_t>& frameControl =
                made.emplace_back(FrameControl(sequence++, width, frameHeight, options.frameMilliseconds));
            if (!sink.Write(frameControl.data(), frameControl.size())) return;
            const PngBands::Stream& stream = streams[f];
            std::vector<std::pair<const std::uint8_t*, std::size_t>> chunks;
            chunks.emplace_back(stream.header.data(), stream.header.size());
            chunks.insert(chunks.end(), stream.bands.begin(), stream.bands.end());
            chunks.emplace_back(stream.trailer.data(), stream.trailer.size());
            for (const auto& [chunk, bytes] : chunks) {
                if (f == 0) {
                    if (!sink.Write(chunk, bytes)) return;
                    continue;
                }
                const std::vector<std::uint8_t>& data = made.emplace_back(FrameData(sequence++, chunk, bytes));
                if (!sink.Write(data.data(), data.size())) return;
            }
        }
        sink.Write(end.data(), end.size());
    });
}

void WritePng(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce)
{
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    if (std::int64_t{width} * height > kMaxPicturePixels)
        throw PlatformError("Cannot write file \"" + path + "\". The picture is too large.");
    if (options.frames > 1) return WriteAnimatedPng(path, width, height, options, produce);
    const std::vector<std::uint8_t> headerChunk = HeaderChunk(width, height);
    // Deflate, 32 KiB window, fastest.
    static const std::uint8_t kZlibHeader[2] = {0x78, 0x01};
    const std::vector<std::uint8_t> zlibHeader = Chunk("IDAT", kZlibHeader, 2);
    ReplaceFileStreamed(path, [&](FileSink& file) {
        if (!file.Write(kSignature, 8) || !file.Write(headerChunk.data(), headerChunk.size()) ||
            !file.Write(zlibHeader.data(), zlibHeader.size()))
            return;
        PngBands bands(width, height, &file);
        produce(bands);
        bands.Finish(path);
    });
}

}  // namespace zorvel::formats
