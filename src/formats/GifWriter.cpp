/*
 * Collects the rows of a stacked animation through RowSink, deflating each band with libdeflate as
 * it arrives and tallying a colour histogram plus, while there are no more than 256 colours, the
 * exact colour set. PutRows takes mutex_ only around the shared state, so compression and per-band
 * counting can overlap between calls. Write then checks that the bands cover every row exactly
 * once and builds the palette, either the exact colours or a median cut over 5-bit bins. It
 * inflates the bands in row order while giflib encodes each frame into a byte vector, dithering
 * when the colours are many. The finished bytes replace the file in one streamed write. WriteGif
 * checks sizes, hands the sink to the producer, then calls Write.
 */
#include "formats/GifWriter.h"

#include <gif_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

constexpr int kMaxColours = 256;
// 32 levels per channel give 32 × 32 × 32 bins.
constexpr int kBins = 1 << 15;  // colours by their 5 high bits of each channel

// Packs red's top 5 bits into bits 10–14, green's into 5–9 and blue's into 0–4; the alpha byte is
// masked away. Example: 0xFF8040 gives 31<<10 | 16<<5 | 8 = 32264.
inline int BinOf(std::uint32_t p) { return static_cast<int>(((p >> 9) & 0x7C00) | ((p >> 6) & 0x3E0) | ((p >> 3) & 0x1F)); }

// The stacked frames' rows, kept deflated by band, and their colours.
class GifBands : public RowSink {
public:
    GifBands(int width, int height) : width_(width), height_(height), histogram_(kBins) {}
    ~GifBands() override
    {
        // compressors_ owns every compressor ever allocated; idle_ only lists those free for
        // reuse, so freeing compressors_ alone covers both.
        for (libdeflate_compressor* c : compressors_) libdeflate_free_compressor(c);
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        // Refuses a band of the wrong width, a negative first row, or one reaching past the last
        // row; comparing with height_ - firstRow keeps the sum from overflowing.
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        if (count == 0) return true;
        // The band's rows are copied into one contiguous block so the whole band deflates in one
        // call.
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(count));
        // A local histogram and colour set let the per-pixel work run without the lock; they are
        // merged into the shared ones below.
        std::vector<Bin> histogram(kBins);
        std::unordered_set<std::uint32_t> colours;
        // Once more than kMaxColours colours are known to exist, exact colours stop being
        // collected.
        bool many = manyColours_;
        for (int i = 0; i < count; ++i) {
            const std::uint32_t* row = band.Row(i);
            std::copy_n(row, width_, pixels.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width_));
            for (int x = 0; x < width_; ++x) {
                // Only RGB counts toward bins and colours; the full 32-bit pixel is still stored.
                const std::uint32_t p = row[x] & 0xFFFFFF;
                Bin& bin = histogram[static_cast<std::size_t>(BinOf(p))];
                ++bin.count;
                bin.red += p >> 16;
                bin.green += (p >> 8) & 0xFF;
                bin.blue += p & 0xFF;
                if (!many) {
                    colours.insert(p);
                    // The 257th distinct colour switches the band to median-cut mode.
                    if (colours.size() > kMaxColours) many = true;
                }
            }
        }
        // Compression uses level 1 (see TakeCompressor); the buffer is sized to libdeflate's
        // bound, then shrunk, because every band stays in memory until Write.
        libdeflate_compressor* compressor = TakeCompressor();
        const std::size_t bytes = pixels.size() * 4;
        std::vector<std::uint8_t> packed(libdeflate_deflate_compress_bound(compressor, bytes));
        const std::size_t size = libdeflate_deflate_compress(compressor, pixels.data(), bytes, packed.data(), packed.size());
        packed.resize(size);
        packed.shrink_to_fit();
        // The lock stays held for the rest of PutRows, so the compressor returns to the pool even
        // when compression failed.
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(compressor);
        // libdeflate returns 0 when the output did not fit the buffer.
        if (size == 0) {
            invalid_ = true;
            return false;
        }
        for (int b = 0; b < kBins; ++b) {
            const Bin& bin = histogram[static_cast<std::size_t>(b)];
            Bin& total = histogram_[static_cast<std::size_t>(b)];
            total.count += bin.count;
            total.red += bin.red;
            total.green += bin.green;
            total.blue += bin.blue;
        }
        if (many) manyColours_ = true;
        // Each band can have few colours while their union has too many, so the merged set is
        // checked again.
        if (!manyColours_) {
            colours_.insert(colours.begin(), colours.end());
            if (colours_.size() > kMaxColours) manyColours_ = true;
        }
        // A repeated first row marks the sink invalid; overlaps between bands that start on
        // different rows are caught by the chain check in Write.
        if (!bands_.emplace(firstRow, Packed{std::move(packed), count}).second) invalid_ = true;
        return !invalid_;
    }

    // Writes the file; throws when the rows were not all given once.
    void Write(const std::string& path, int frames, int milliseconds);

private:
    struct Bin {
        std::uint64_t count = 0, red = 0, green = 0, blue = 0;
    };
    struct Packed {
        std::vector<std::uint8_t> bytes;
        int rows;
    };

    // Reuses an idle compressor if there is one; otherwise it allocates outside the lock and
    // registers the new compressor for freeing.
    libdeflate_compressor* TakeCompressor()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                libdeflate_compressor* c = idle_.back();
                idle_.pop_back();
                return c;
            }
        }
        libdeflate_compressor* c = libdeflate_alloc_compressor(1);
        if (!c) throw std::bad_alloc();
        const std::lock_guard<std::mutex> lock(mutex_);
        compressors_.push_back(c);
        return c;
    }

    std::vector<std::uint32_t> Palette() const;

    const int width_;
    const int height_;
    std::mutex mutex_;
    // Pixel count and channel sums per bin, so each palette entry can be the exact mean of the
    // pixels it stands for.
    std::vector<Bin> histogram_;
    // Holds the exact colours; only meaningful while manyColours_ is false.
    std::unordered_set<std::uint32_t> colours_;
    bool manyColours_ = false;
    // Keyed by first row, so iteration yields the bands top to bottom.
    std::map<int, Packed> bands_;
    std::vector<libdeflate_compressor*> compressors_;
    std::vector<libdeflate_compressor*> idle_;
    // Atomic because the bad-band path sets it without taking the lock.
    std::atomic<bool> invalid_{false};

    friend class GifEncoding;
};

// A box of the colour cube, in bins, for the median cut.
struct Box {
    // Bounds are bin coordinates 0–31 per channel.
    int low[3];
    int high[3];  // inclusive
    std::uint64_t count;
};

// With few colours, the palette is the sorted exact set; otherwise boxes are split until there are
// 256 or none can be cut.
std::vector<std::uint32_t> GifBands::Palette() const
{
    if (!manyColours_) {
        std::vector<std::uint32_t> palette(colours_.begin(), colours_.end());
        std::sort(palette.begin(), palette.end());
        return palette;
    }
    const auto binAt = [&](int r, int g, int b) -> const Bin& {
        return histogram_[static_cast<std::size_t>((r << 10) | (g << 5) | b)];
    };
    // Shrinks a box to the bins it holds; counts its pixels.
    const auto fit = [&](Box& box) {
        // Starting low at 31 and high at 0 means the first occupied bin sets both bounds.
        int low[3] = {31, 31, 31}, high[3] = {0, 0, 0};
        box.count = 0;
        for (int r = box.low[0]; r <= box.high[0]; ++r)
            for (int g = box.low[1]; g <= box.high[1]; ++g)
                for (int b = box.low[2]; b <= box.high[2]; ++b) {
                    const std::uint64_t n = binAt(r, g, b).count;
                    if (!n) continue;
                    box.count += n;
                    const int v[3] = {r, g, b};
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min(low[c], v[c]);
                        high[c] = std::max(high[c], v[c]);
                    }
                }
        // A box with no pixels keeps its old bounds and a count of 0, so it always scores 0 and is
        // never cut.
        if (box.count) std::copy(low, low + 3, box.low), std::copy(high, high + 3, box.high);
    };
    std::vector<Box> boxes{Box{{0, 0, 0}, {31, 31, 31}, 0}};
    fit(boxes[0]);
    while (static_cast<int>(boxes.size()) < kMaxColours) {
        // The box of most pixels times its longest side that can still be cut.
        int best = -1, axis = 0;
        std::uint64_t bestScore = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& box = boxes[i];
            for (int c = 0; c < 3; ++c) {
                // A box one bin wide on an axis scores 0 there. When every box scores 0, best
                // stays -1 and the loop ends with fewer than 256 boxes.
                const std::uint64_t score = box.count * static_cast<std::uint64_t>(box.high[c] - box.low[c]);
                if (score > bestScore) bestScore = score, best = static_cast<int>(i), axis = c;
            }
        }
        if (best < 0) break;
        Box box = boxes[static_cast<std::size_t>(best)];
        // The plane where half the box's pixels lie below.
        std::vector<std::uint64_t> planes(32);
        for (int r = box.low[0]; r <= box.high[0]; ++r)
            for (int g = box.low[1]; g <= box.high[1]; ++g)
                for (int b = box.low[2]; b <= box.high[2]; ++b) {
                    const int v[3] = {r, g, b};
                    planes[static_cast<std::size_t>(v[axis])] += binAt(r, g, b).count;
                }
        std::uint64_t below = 0;
        int cut = box.low[axis];
        // cut never passes high - 1, so both halves keep at least one plane even when half the
        // pixels are not reached. Example: low 3, high 4 gives cut 3, halves 3..3 and 4..4.
        for (; cut < box.high[axis] - 1; ++cut) {
            below += planes[static_cast<std::size_t>(cut)];
            if (2 * below >= box.count) break;
        }
        Box lower = box, upper = box;
        lower.high[axis] = cut;
        upper.low[axis] = cut + 1;
        fit(lower);
        fit(upper);
        boxes[static_cast<std::size_t>(best)] = lower;
        boxes.push_back(upper);
    }
    std::vector<std::uint32_t> palette;
    for (const Box& box : boxes) {
        Bin sum;
        for (int r = box.low[0]; r <= box.high[0]; ++r)
            for (int g = box.low[1]; g <= box.high[1]; ++g)
                for (int b = box.low[2]; b <= box.high[2]; ++b) {
                    const Bin& bin = binAt(r, g, b);
                    sum.count += bin.count;
                    sum.red += bin.red;
                    sum.green += bin.green;
                    sum.blue += bin.blue;
                }
        // Boxes left empty by a cut add no entry.
        if (!sum.count) continue;
        // Rounded mean: red total 500 over 3 pixels gives (500 + 1) / 3 = 167.
        const auto mean = [&](std::uint64_t total) { return static_cast<std::uint32_t>((total + sum.count / 2) / sum.count); };
        palette.push_back(mean(sum.red) << 16 | mean(sum.green) << 8 | mean(sum.blue));
    }
    return palette;
}

// giflib's output callback: appends to the vector given as user data and reports the whole size
// written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

[[noreturn]] void GifFailed(const std::string& path, int error)
{
    // GifErrorString may give null for an unknown code.
    const char* text = GifErrorString(error);
    throw PlatformError("Cannot write file \"" + path + "\". GIF error: " + (text ? text : "unknown"));
}

// A giflib encoder writing into a vector, closed on every way out.
class GifFile {
public:
    GifFile(const std::string& path, std::vector<std::uint8_t>& out) : path_(path)
    {
        int error = 0;
        gif_ = EGifOpen(&out, WriteToVector, &error);
        if (!gif_) GifFailed(path, error);
        // Selects GIF89, which the graphics-control and application extensions need.
        EGifSetGifVersion(gif_, true);
    }
    ~GifFile()
    {
        // The destructor closes without reporting errors, so an exception thrown mid-write still
        // frees the encoder.
        if (gif_) EGifCloseFile(gif_, nullptr);
    }
    GifFileType* operator->() const { return gif_; }
    GifFileType* get() const { return gif_; }
    void Check(int result) const
    {
        if (result == GIF_ERROR) GifFailed(path_, gif_->Error);
    }
    void Close()
    {
        int error = 0;
        GifFileType* gif = gif_;
        // gif_ is cleared before closing, so the destructor never closes a second time, even if
        // this close fails.
        gif_ = nullptr;
        if (EGifCloseFile(gif, &error) == GIF_ERROR) GifFailed(path_, error);
    }

private:
    std::string path_;
    GifFileType* gif_ = nullptr;
};

}  // namespace

void GifBands::Write(const std::string& path, int frames, int milliseconds)
{
    int next = 0;
    // The bands must start at row 0, each beginning where the last ended. Example: bands at 0 (10
    // rows) and 10 (6 rows) reach 16 = height_; a band starting at 5 stops the chain.
    for (const auto& [first, band] : bands_) {
        if (first != next) break;
        next += band.rows;
    }
    if (invalid_ || next != height_)
        throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
    // WriteGif has already checked that frames divides the height.
    const int frameHeight = height_ / frames;

    const std::vector<std::uint32_t> palette = Palette();
    // GIF tables hold a power of two entries, at least 2. Example: 5 colours give bits 3, and the
    // 3 spare entries stay black.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
    std::vector<GifColorType> colours(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType{static_cast<GifByteType>(palette[i] >> 16), static_cast<GifByteType>(palette[i] >> 8),
                                  static_cast<GifByteType>(palette[i])};
    // The palette's entry for each colour: exact for a picture of few
    // colours, else the nearest to each bin's centre (dithering makes up
    // the rest).
    std::unordered_map<std::uint32_t, GifPixelType> exact;
    std::vector<GifPixelType> nearest;
    if (!manyColours_) {
        for (std::size_t i = 0; i < palette.size(); ++i) exact[palette[i]] = static_cast<GifPixelType>(i);
    } else {
        nearest.resize(kBins);
        for (int bin = 0; bin < kBins; ++bin) {
            // The centre of a bin's 8-value span: red bin 31 gives 252.
            const int r = ((bin >> 10) << 3) | 4, g = (((bin >> 5) & 31) << 3) | 4, b = ((bin & 31) << 3) | 4;
            int best = 0, bestDistance = 1 << 30;
            for (std::size_t i = 0; i < palette.size(); ++i) {
                const int dr = r - static_cast<int>(palette[i] >> 16), dg = g - static_cast<int>((palette[i] >> 8) & 0xFF),
                          db = b - static_cast<int>(palette[i] & 0xFF);
                const int distance = dr * dr + dg * dg + db * db;
                if (distance < bestDistance) bestDistance = distance, best = static_cast<int>(i);
            }
            nearest[static_cast<std::size_t>(bin)] = static_cast<GifPixelType>(best);
        }
    }

    std::vector<std::uint8_t> bytes;
    GifFile gif(path, bytes);
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    if (!map) throw std::bad_alloc();
    // The logical screen is one frame high; each frame is drawn at its top-left.
    const int screen = EGifPutScreenDesc(gif.get(), width_, frameHeight, bits, 0, map);
    GifFreeMapObject(map);
    gif.Check(screen);
    // The Netscape extension: loop for ever.
    static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block 1 followed by a little-endian repeat count of 0, which means loop without end.
    static const GifByteType kLoop[] = {1, 0, 0};
    gif.Check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
    gif.Check(EGifPutExtensionBlock(gif.get(), sizeof kNetscape, kNetscape));
    gif.Check(EGifPutExtensionBlock(gif.get(), sizeof kLoop, kLoop));
    gif.Check(EGifPutExtensionTrailer(gif.get()));

    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) throw std::bad_alloc();
    // Frees the decompressor on every exit, including throws.
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflaterOwner(
        inflater, libdeflate_free_decompressor);
    std::vector<std::uint32_t> pixels;
    std::vector<GifPixelType> line(static_cast<std::size_t>(width_));
    // Each channel's error carried to this row and the next (Floyd-Steinberg),
    // with a pixel of room on either side.
    std::vector<int> thisError(static_cast<std::size_t>(width_ + 2) * 3), nextError(thisError.size());
    auto band = bands_.begin();
    int bandFirst = 0;
    for (int frame = 0; frame < frames; ++frame) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        // Converts to hundredths of a second, rounding to the nearest: 25 ms gives 3, and 0 ms is
        // raised to 1.
        control.DelayTime = std::max(1, (milliseconds + 5) / 10);
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const std::size_t extensionBytes = EGifGCBToExtension(&control, extension);
        gif.Check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionBytes), extension));
        gif.Check(EGifPutImageDesc(gif.get(), 0, 0, width_, frameHeight, false, nullptr));
        // Errors are cleared per frame, so dithering does not carry from one frame into the next.
        std::fill(thisError.begin(), thisError.end(), 0);
        std::fill(nextError.begin(), nextError.end(), 0);
        for (int y = 0; y < frameHeight; ++y) {
            const int row = frame * frameHeight + y;
            // pixels holds the current band. Starting empty, it forces the first band in; the next
            // band is inflated when a row passes the current band's end. This relies on the chain
            // check having proved the bands are contiguous.
            if (row >= bandFirst + static_cast<int>(pixels.size() / static_cast<std::size_t>(width_))) {
                const Packed& packed = band->second;
                bandFirst = band->first;
                pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(packed.rows));
                // Passing null for the actual size makes libdeflate demand exactly pixels.size() *
                // 4 bytes out.
                if (libdeflate_deflate_decompress(inflater, packed.bytes.data(), packed.bytes.size(), pixels.data(),
                                                  pixels.size() * 4, nullptr) != LIBDEFLATE_SUCCESS)
                    throw PlatformError("Cannot write file \"" + path + "\". The rows held cannot be read back.");
                ++band;
            }
            const std::uint32_t* in = pixels.data() + static_cast<std::size_t>(row - bandFirst) * static_cast<std::size_t>(width_);
            if (!manyColours_) {
                // Every colour is in exact, because the palette is the collected set of colours
                // itself.
                for (int x = 0; x < width_; ++x) line[static_cast<std::size_t>(x)] = exact.at(in[x] & 0xFFFFFF);
            } else {
                std::swap(thisError, nextError);
                std::fill(nextError.begin(), nextError.end(), 0);
                // Alternate rows go right to left, so that errors do not drift one way.
                const bool forward = y % 2 == 0;
                for (int i = 0; i < width_; ++i) {
                    const int x = forward ? i : width_ - 1 - i;
                    const int step = forward ? 1 : -1;
                    const std::uint32_t p = in[x];
                    int value[3] = {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
                    const std::size_t at = static_cast<std::size_t>(x + 1) * 3;
                    // Errors are stored times 16 (weights 7, 3, 5 and 1 add to 16) and divided
                    // only when applied, then clamped to a byte.
                    for (int c = 0; c < 3; ++c) value[c] = std::clamp(value[c] + thisError[at + c] / 16, 0, 255);
                    const std::uint32_t wanted = static_cast<std::uint32_t>(value[0] << 16 | value[1] << 8 | value[2]);
                    // The dithered colour's bin picks the palette entry that was precomputed as
                    // nearest to that bin's centre.
                    const GifPixelType index = nearest[static_cast<std::size_t>(BinOf(wanted))];
                    line[static_cast<std::size_t>(x)] = index;
                    const std::uint32_t got = palette[index];
                    const int error[3] = {value[0] - static_cast<int>(got >> 16), value[1] - static_cast<int>((got >> 8) & 0xFF),
                                          value[2] - static_cast<int>(got & 0xFF)};
                    // Ahead and behind follow the scan direction; the padding columns absorb error
                    // that falls off either edge.
                    const std::size_t ahead = static_cast<std::size_t>(x + 1 + step) * 3;
                    const std::size_t behind = static_cast<std::size_t>(x + 1 - step) * 3;
                    for (int c = 0; c < 3; ++c) {
                        thisError[ahead + c] += error[c] * 7;
                        nextError[behind + c] += error[c] * 3;
                        nextError[at + c] += error[c] * 5;
                        nextError[ahead + c] += error[c];
                    }
                }
            }
            gif.Check(EGifPutLine(gif.get(), line.data(), width_));
        }
    }
    // Closing writes the trailer into bytes; the file is replaced only after the whole encoding
    // has succeeded.
    gif.Close();
    ReplaceFileStreamed(path, [&](FileSink& sink) { sink.Write(bytes.data(), bytes.size()); });
}

void WriteGif(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce)
{
    // A frame count of zero or less means a single frame.
    const int frames = std::max(1, options.frames);
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    // GIF sizes are 16-bit, and each frame is height / frames rows high.
    if (height % frames != 0 || width > 0xFFFF || height / frames > 0xFFFF)
        throw PlatformError("Cannot write file \"" + path + "\". A GIF can be at most 65535 pixels wide and high.");
    GifBands bands(width, height);
    produce(bands);
    bands.Write(path, frames, options.frameMilliseconds);
}

}  // namespace zorvel::formats
