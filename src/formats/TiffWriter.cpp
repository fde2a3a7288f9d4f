/*
 * Writes a little-endian TIFF of 8-bit RGB in 16-row strips from the bands a RowSink receives.
 * Uncompressed, the header and directory go first, since every strip's place follows from the
 * size, and each band is written straight to its rows' place in the file. With compression,
 * DeflateStrips keeps each strip until all its rows are in, then differences and compresses it and
 * holds the result. Write then lays out the header, the strips and a trailing directory. Both
 * paths refuse bands outside the picture and missing rows.
 */
#include "formats/TiffWriter.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <zlib.h>

#include "formats/ByteOrder.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

constexpr int kStripRows = 16;

// TIFF field types: 3 is SHORT (2 bytes), 4 is LONG (4 bytes).
enum : std::uint16_t { kShort = 3, kLong = 4 };

struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // the value itself when it fits 4 bytes, else the offset of the values
};

// The directory with its arrays, to be placed at offset `at`: the header's
// first-directory offset points there. Strip offsets and byte counts are
// given whole.
std::vector<std::uint8_t> Directory(std::uint32_t at, int width, int height, bool deflate,
                                    const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& counts)
{
    const auto strips = static_cast<std::uint32_t>(offsets.size());
    const int entries = deflate ? 11 : 10;
    // The entry count (2 bytes), 12 bytes per entry and the next-directory offset (4) come first,
    // then the three bits-per-sample shorts, then the offsets and counts arrays. For at 8, 10
    // entries and 3 strips: arrays at 134, offsets at 142, counts at 154, 158 bytes in all.
    const std::uint32_t arrays = at + 2 + 12 * static_cast<std::uint32_t>(entries) + 4;
    const std::uint32_t bitsAt = arrays;
    const std::uint32_t offsetsAt = bitsAt + 6 + 2;  // kept on a word boundary
    const std::uint32_t countsAt = offsetsAt + 4 * strips;
    // Entries are in ascending tag order: width, height, bits per sample, compression,
    // photometric, strip offsets, samples per pixel, rows per strip, byte counts, planar
    // configuration, and with deflate the predictor. A single strip's offset and count fit in the
    // entry itself, so the arrays are then not pointed to.
    std::vector<Entry> list = {
        {256, kLong, 1, static_cast<std::uint32_t>(width)},
        {257, kLong, 1, static_cast<std::uint32_t>(height)},
        {258, kShort, 3, bitsAt},                      // 8, 8, 8
        {259, kShort, 1, deflate ? 8u : 1u},           // Adobe deflate or none
        {262, kShort, 1, 2},                           // RGB
        {273, kLong, strips, strips == 1 ? offsets[0] : offsetsAt},
        {277, kShort, 1, 3},
        {278, kLong, 1, static_cast<std::uint32_t>(std::min(kStripRows, height))},
        {279, kLong, strips, strips == 1 ? counts[0] : countsAt},
        {284, kShort, 1, 1},                           // samples of a pixel together
    };
    if (deflate) list.push_back({317, kShort, 1, 2});  // horizontal differencing
    std::vector<std::uint8_t> bytes(countsAt + 4 * strips - at);
    std::uint8_t* p = bytes.data();
    PutLe16(p, static_cast<std::uint32_t>(list.size()));
    p += 2;
    for (const Entry& e : list) {
        PutLe16(p, e.tag);
        PutLe16(p + 2, e.type);
        PutLe32(p + 4, e.count);
        // A single SHORT goes in the first two bytes of the value field.
        if (e.type == kShort && e.count == 1)
            PutLe16(p + 8, e.value);
        else
            PutLe32(p + 8, e.value);
        p += 12;
    }
    PutLe32(p, 0);  // no further directory
    std::uint8_t* bits = bytes.data() + (bitsAt - at);
    for (int i = 0; i < 3; ++i) PutLe16(bits + 2 * i, 8);
    for (std::uint32_t s = 0; s < strips; ++s) {
        PutLe32(bytes.data() + (offsetsAt - at) + 4 * s, offsets[s]);
        PutLe32(bytes.data() + (countsAt - at) + 4 * s, counts[s]);
    }
    return bytes;
}

// "II" and 42 mark a little-endian TIFF; directoryAt is the first directory's offset.
void Header(std::uint8_t* h, std::uint32_t directoryAt)
{
    h[0] = 'I';
    h[1] = 'I';
    PutLe16(h + 2, 42);
    PutLe32(h + 4, directoryAt);
}

// Takes red, green and blue from 0xRRGGBB and ignores the top byte.
void ToRgb(const std::uint32_t* in, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, out += 3) {
        const std::uint32_t p = in[x];
        out[0] = static_cast<std::uint8_t>(p >> 16);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        out[2] = static_cast<std::uint8_t>(p);
    }
}

bool BandFits(const TBitmap& band, int firstRow, int width, int height)
{
    // Comparing with height - firstRow avoids overflow in firstRow + band height; an empty band
    // fits.
    return band.Width() == width && firstRow >= 0 && band.Height() <= height - firstRow;
}

std::string Failure(const std::string& path, const char* why) { return "Cannot write file \"" + path + "\". " + why; }

// Uncompressed: the directory first, then the rows in order, each written
// where it belongs as it comes.
void WriteUncompressed(const std::string& path, int width, int height, const std::function<void(RowSink&)>& produce)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const int strips = (height + kStripRows - 1) / kStripRows;
    // Directory and arrays right after the header; pixels after them.
    std::vector<std::uint32_t> offsets(static_cast<std::size_t>(strips)), counts(static_cast<std::size_t>(strips));
    // The directory's size depends only on the strip count, so a first call with zeroed arrays
    // gives the offset of the pixels.
    const std::uint32_t dirSize =
        static_cast<std::uint32_t>(Directory(8, width, height, false, offsets, counts).size());
    const std::uint64_t pixelsAt = 8 + dirSize;
    for (int s = 0; s < strips; ++s) {
        const int rows = std::min(kStripRows, height - s * kStripRows);
        // For 100 x 40, rows take 300 bytes and there are 3 strips and a 158-byte directory.
        // Pixels start at 166, the strips at 166, 4966 and 9766 with 4800, 4800 and 2400 bytes,
        // and the file is 12166 bytes.
        offsets[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(pixelsAt + std::uint64_t{rowBytes} * s * kStripRows);
        counts[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows));
    }
    std::vector<std::uint8_t> head(8);
    Header(head.data(), 8);
    const std::vector<std::uint8_t> directory = Directory(8, width, height, false, offsets, counts);
    head.insert(head.end(), directory.begin(), directory.end());
    const std::uint64_t fileBytes = pixelsAt + std::uint64_t{rowBytes} * static_cast<std::uint64_t>(height);

    // Places each band by its first row, so bands may come in any order. The flags and the count
    // are atomic so that PutRows calls on several threads can update them.
    class Rows : public RowSink {
    public:
        Rows(PositionedFileSink& file, int w, int h, std::uint64_t at) : file_(file), width_(w), height_(h), at_(at) {}
        bool PutRows(int firstRow, const TBitmap& band) override
        {
            if (!BandFits(band, firstRow, width_, height_)) {
                invalid_ = true;
                return false;
            }
            const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
            rows_ += band.Height();
            std::vector<std::uint8_t> rgb(rowBytes * static_cast<std::size_t>(band.Height()));
            for (int i = 0; i < band.Height(); ++i) ToRgb(band.Row(i), width_, rgb.data() + rowBytes * static_cast<std::size_t>(i));
            if (file_.WriteAt(at_ + std::uint64_t{rowBytes} * static_cast<std::uint64_t>(firstRow), rgb.data(), rgb.size()))
                return true;
            writeFailed_ = true;
            return false;
        }
        std::atomic<bool> invalid_{false};
        std::atomic<bool> writeFailed_{false};
        std::atomic<std::int64_t> rows_{0};

    private:
        PositionedFileSink& file_;
        int width_;
        int height_;
        std::uint64_t at_;
    };

    ReplaceFileAtPositions(path, fileBytes, [&](PositionedFileSink& file) {
        // A failed header write stops before any rows are asked for.
        if (!file.WriteAt(0, head.data(), head.size())) return;
        Rows rows(file, width, height, pixelsAt);
        produce(rows);
        // A failed write is reported by the file with the system's reason (a full disk).
        if (rows.writeFailed_ && !rows.invalid_) return;
        // Missing rows or a band outside the picture fail here; rows_ counts rows received, not
        // distinct rows.
        if (rows.invalid_ || rows.rows_ != height) throw PlatformError(Failure(path, "Rows missing or outside the picture."));
    });
}

// Deflate: rows are gathered a strip at a time; the thread that completes a
// strip compresses it.
class DeflateStrips : public RowSink {
public:
    // strips_ has one entry per strip, height / 16 rounded up.
    DeflateStrips(int width, int height)
        : width_(width), height_(height), rowBytes_(static_cast<std::size_t>(width) * 3),
          strips_(static_cast<std::size_t>((height + kStripRows - 1) / kStripRows))
    {
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        if (!BandFits(band, firstRow, width_, height_)) {
            invalid_ = true;
            return false;
        }
        // A band may cover parts of several strips: with height 40, a 20-row band from row 10 puts
        // 6 rows into strip 0 and 14 into strip 1.
        for (int i = 0; i < band.Height();) {
            const int row = firstRow + i;
            const auto s = static_cast<std::size_t>(row / kStripRows);
            const int stripTop = static_cast<int>(s) * kStripRows;
            const int stripRows = std::min(kStripRows, height_ - stripTop);
            const int n = std::min(stripRows - (row - stripTop), band.Height() - i);
            Strip& strip = strips_[s];
            std::vector<std::uint8_t> ready;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // A strip's raw buffer is made when its first rows arrive.
                if (strip.raw.empty() && strip.compressed.empty() && strip.rows == 0)
                    strip.raw.resize(rowBytes_ * static_cast<std::size_t>(stripRows));
                // A complete strip's raw buffer has been swapped out, so rows arriving after it
                // find the buffer empty and are refused.
                if (!strip.compressed.empty() || strip.raw.empty()) {
                    invalid_ = true;  // rows given twice
                    return false;
                }
                for (int k = 0; k < n; ++k)
                    Differenced(band.Row(i + k), strip.raw.data() + rowBytes_ * static_cast<std::size_t>(row - stripTop + k));
                strip.rows += n;
                // More rows than the strip has means some rows came twice.
                if (strip.rows > stripRows) {
                    invalid_ = true;
                    return false;
                }
                // The completed strip leaves the lock, so compressing it does not hold up other
                // threads.
                if (strip.rows == stripRows) ready.swap(strip.raw);
            }
            if (!ready.empty()) {
                std::vector<std::uint8_t> compressed(compressBound(static_cast<uLong>(ready.size())));
                uLongf size = static_cast<uLongf>(compressed.size());
                // Level 1, zlib's fastest.
                if (compress2(compressed.data(), &size, ready.data(), static_cast<uLong>(ready.size()), 1) != Z_OK) {
                    failed_ = true;
                    return false;
                }
                compressed.resize(size);
                const std::lock_guard<std::mutex> lock(mutex_);
                strip.compressed.swap(compressed);
            }
            i += n;
        }
        return true;
    }

    void Write(const std::string& path)
    {
        if (failed_) throw PlatformError(Failure(path, "Compression failed."));
        std::uint64_t at = 8;
        std::vector<std::uint32_t> offsets, counts;
        for (const Strip& strip : strips_) {
            if (invalid_ || strip.compressed.empty()) throw PlatformError(Failure(path, "Rows missing or outside the picture."));
            offsets.push_back(static_cast<std::uint32_t>(at));
            counts.push_back(static_cast<std::uint32_t>(strip.compressed.size()));
            at += strip.compressed.size();
            // The limit keeps the directory, placed after the strips, and its array offsets within
            // 32 bits.
            if (at > 0xFFF00000u) throw PlatformError(Failure(path, "The file would be larger than a TIFF may be (4 GiB)."));
        }
        // The directory starts on an even offset, with one zero byte after the strips when needed.
        const std::uint32_t directoryAt = static_cast<std::uint32_t>(at + (at & 1));
        std::uint8_t head[8];
        Header(head, directoryAt);
        const std::vector<std::uint8_t> directory = Directory(directoryAt, width_, height_, true, offsets, counts);
        static const std::uint8_t kPad = 0;
        // Writes in the order the offsets assume: the header, the strips from offset 8, the pad,
        // then the directory.
        ReplaceFileStreamed(path, [&](FileSink& sink) {
            if (!sink.Write(head, 8)) return;
            for (const Strip& strip : strips_)
                if (!sink.Write(strip.compressed.data(), strip.compressed.size())) return;
            if ((at & 1) && !sink.Write(&kPad, 1)) return;
            sink.Write(directory.data(), directory.size());
        });
    }

private:
    struct Strip {
        std::vector<std::uint8_t> raw;
        std::vector<std::uint8_t> compressed;
        int rows = 0;
    };

    // R, G, B bytes, each sample as the difference from the same sample of
    // the pixel before it (TIFF predictor 2).
    void Differenced(const std::uint32_t* in, std::uint8_t* out) const
    {
        ToRgb(in, width_, out);
        // Runs from the row's end so that each sample subtracts its unchanged left neighbour: 10,
        // 20, 30, 12, 25, 31 become 10, 20, 30, 2, 5, 1. A one-pixel row is left as it is.
        for (std::size_t i = rowBytes_ - 1; i >= 3; --i) out[i] = static_cast<std::uint8_t>(out[i] - out[i - 3]);
    }

    const int width_;
    const int height_;
    const std::size_t rowBytes_;
    std::vector<Strip> strips_;
    std::mutex mutex_;
    std::atomic<bool> invalid_{false};
    std::atomic<bool> failed_{false};
};

}  // namespace

void WriteTiff(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce)
{
    // Sizes are checked before any file is touched.
    if (width <= 0 || height <= 0) throw PlatformError(Failure(path, "The picture is empty."));
    if (std::int64_t{width} * height > kMaxPicturePixels) throw PlatformError(Failure(path, "The picture is too large."));
    // Uncompressed rows go straight to the file; compressed strips are all held in memory until
    // Write.
    if (!options.compress) return WriteUncompressed(path, width, height, produce);
    DeflateStrips strips(width, height);
    produce(strips);
    strips.Write(path);
}

}  // namespace zorvel::formats
