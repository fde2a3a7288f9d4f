#include "formats/BmpReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel {

namespace {

[[noreturn]] void Invalid() { throw PlatformError(kInvalidBitmapMessage); }

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::int32_t S32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12;
constexpr std::uint32_t kInfoHeaderBytes = 40;
// From the V2 information header (52 bytes) on, the masks are part of the header.
constexpr std::uint32_t kHeaderWithMasksBytes = 52;

// Compression values of the information header (wingdi.h).
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t masks[3] = {};  // red, green, blue
    std::size_t paletteOffset = 0;
    std::size_t paletteEntries = 0;
    std::size_t paletteEntryBytes = 4;
    std::uint64_t pixelOffset = 0;
    std::uint32_t sizeImage = 0;  // bytes of the pixel data; 0 when not given
};

// The most of a file's beginning ReadLayout looks at: the file header, an
// information header of up to 52 bytes and three masks after it.
constexpr std::size_t kHeadBytes = kFileHeaderBytes + 52 + 12;

// Reads the headers from the file's first bytes (head: the first
// min(size, kHeadBytes) of them), checking them against the file's size.
Layout ReadLayout(const std::uint8_t* data, std::uint64_t size)
{
    if (size < kFileHeaderBytes + 4 || data[0] != 'B' || data[1] != 'M') Invalid();
    Layout layout;
    const std::uint32_t pixelOffset = U32(data + 10);
    const std::uint32_t headerBytes = U32(data + kFileHeaderBytes);
    if (headerBytes != kCoreHeaderBytes && headerBytes < kInfoHeaderBytes) Invalid();
    if (headerBytes > size - kFileHeaderBytes) Invalid();
    const std::uint8_t* header = data + kFileHeaderBytes;
    std::uint64_t headersEnd = kFileHeaderBytes + headerBytes;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t colorsUsed = 0;

    if (headerBytes == kCoreHeaderBytes) {
        // OS/2 core header: unsigned 16-bit sizes, rows always bottom-up,
        // no compression, 3-byte colour table entries.
        width = U16(header + 4);
        height = U16(header + 6);
        if (U16(header + 8) != 1) Invalid();
        layout.bitCount = U16(header + 10);
        layout.paletteEntryBytes = 3;
    } else {
        width = S32(header + 4);
        height = S32(header + 8);
        if (U16(header + 12) != 1) Invalid();
        layout.bitCount = U16(header + 14);
        layout.compression = U32(header + 16);
        layout.sizeImage = U32(header + 20);
        colorsUsed = U32(header + 32);
        if (layout.compression == kBiBitfields) {
            const std::uint8_t* masks = header + kInfoHeaderBytes;
            if (headerBytes < kHeaderWithMasksBytes) {
                // The three masks follow a short information header.
                if (size - headersEnd < 12) Invalid();
                masks = data + headersEnd;
                headersEnd += 12;
            }
            for (int i = 0; i < 3; ++i) layout.masks[i] = U32(masks + 4 * i);
        }
    }

    switch (layout.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: Invalid();
    }
    switch (layout.compression) {
    case kBiRgb: break;
    case kBiRle8: if (layout.bitCount != 8) Invalid(); break;
    case kBiRle4: if (layout.bitCount != 4) Invalid(); break;
    case kBiBitfields: if (layout.bitCount != 16 && layout.bitCount != 32) Invalid(); break;
    default: Invalid();  // JPEG or PNG inside, CMYK, alpha bit fields, OS/2 Huffman
    }

    // Rows are stored bottom-up unless the height is negative.
    if (height < 0) {
        if (layout.compression == kBiRle8 || layout.compression == kBiRle4) Invalid();
        layout.topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || width * height > kMaxPicturePixels) Invalid();
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);

    if (pixelOffset < headersEnd || pixelOffset > size) Invalid();
    layout.pixelOffset = pixelOffset;

    if (layout.bitCount <= 8) {
        // A short table (colours used) leaves the other indices black; the
        // table never reaches into the pixels.
        const std::size_t full = std::size_t{1} << layout.bitCount;
        const std::size_t declared = colorsUsed == 0 ? full : std::min<std::size_t>(colorsUsed, full);
        const std::uint64_t room = (pixelOffset - headersEnd) / layout.paletteEntryBytes;
        layout.paletteOffset = static_cast<std::size_t>(headersEnd);
        layout.paletteEntries = static_cast<std::size_t>(std::min<std::uint64_t>(declared, room));
    }
    return layout;
}

// One bit-field channel: the field's top eight bits at most, then expanded to
// eight bits by repeating its bits (a 5-bit v gives v << 3 | v >> 2).
class Channel {
public:
    explicit Channel(std::uint32_t mask)
    {
        if (mask == 0) return;  // table_ stays all zero
        int low = 0;
        while (!(mask >> low & 1)) ++low;
        const std::uint32_t field = mask >> low;
        if ((field & (field + 1)) != 0) Invalid();  // not contiguous
        int bits = 0;
        while (bits < 32 && (field >> bits & 1)) ++bits;
        const int kept = std::min(bits, 8);
        shift_ = low + bits - kept;
        keep_ = (1u << kept) - 1;
        for (std::uint32_t v = 0; v <= keep_; ++v) {
            std::uint32_t out = 0;
            for (int at = 8 - kept; at > -kept; at -= kept) out |= at >= 0 ? v << at : v >> -at;
            table_[v] = static_cast<std::uint8_t>(out);
        }
    }
    std::uint32_t operator()(std::uint32_t pixel) const { return table_[pixel >> shift_ & keep_]; }

private:
    int shift_ = 0;
    std::uint32_t keep_ = 0;
    std::uint8_t table_[256] = {};
};

class BitFields {
public:
    BitFields(const std::uint32_t masks[3], int bitCount) : red_(masks[0]), green_(masks[1]), blue_(masks[2])
    {
        // A mask reaching past a 16-bit pixel describes nothing in the file.
        if (bitCount == 16)
            for (int i = 0; i < 3; ++i)
                if (masks[i] >> bitCount) Invalid();
    }
    std::uint32_t operator()(std::uint32_t pixel) const
    {
        return red_(pixel) << 16 | green_(pixel) << 8 | blue_(pixel);
    }

private:
    Channel red_;
    Channel green_;
    Channel blue_;
};

void DecodeIndexedRow(const std::uint8_t* s, std::uint32_t* d, int width, int bitCount, const std::uint32_t* palette)
{
    switch (bitCount) {
    case 1:
        for (int x = 0; x < width; ++x) d[x] = palette[s[x >> 3] >> (7 - (x & 7)) & 1];
        break;
    case 4:
        for (int x = 0; x < width; ++x) d[x] = palette[s[x >> 1] >> ((x & 1) ? 0 : 4) & 15];
        break;
    default:
        for (int x = 0; x < width; ++x) d[x] = palette[s[x]];
        break;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen pixels at a time: each 16-byte load holds four whole pixels, which
// one byte shuffle spreads into four words with a zero top byte.
__attribute__((target("ssse3"))) int DecodeRow24Ssse3(const std::uint8_t* s, std::uint32_t* d, int width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int x = 0;
    // The last load of a group reads 4 bytes past it: keep 2 pixels in hand.
    for (; x + 18 <= width; x += 16, s += 48) {
        for (int i = 0; i < 4; ++i) {
            const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12 * i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4 * i), _mm_shuffle_epi8(in, spread));
        }
    }
    return x;
}
bool HaveSsse3()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return have;
}
#endif

void DecodeRow24(const std::uint8_t* s, std::uint32_t* d, int width)
{
    int x = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HaveSsse3()) {
        x = DecodeRow24Ssse3(s, d, width);
        s += 3 * static_cast<std::size_t>(x);
    }
#endif
    // Four pixels from three little-endian words: B G R B | G R B G | R B G R.
    for (; x + 4 <= width; x += 4, s += 12) {
        const std::uint32_t a = U32(s);
        const std::uint32_t b = U32(s + 4);
        const std::uint32_t c = U32(s + 8);
        d[x] = a & 0xFFFFFF;
        d[x + 1] = a >> 24 | (b & 0xFFFF) << 8;
        d[x + 2] = b >> 16 | (c & 0xFF) << 16;
        d[x + 3] = c >> 8;
    }
    for (; x < width; ++x, s += 3) d[x] = s[0] | s[1] << 8 | std::uint32_t{s[2]} << 16;
}

// Decodes `width` pixels of an uncompressed row; s is the byte the first of
// them starts in, which must be the first of a byte.
void DecodeUncompressedRow(const Layout& layout, const std::uint8_t* s, const std::uint32_t* palette,
                           const BitFields& fields, int width, std::uint32_t* d)
{
    switch (layout.bitCount) {
    case 24:
        DecodeRow24(s, d, width);
        break;
    case 32:
        // The fourth byte of a plain 32-bit pixel is not used.
        if (layout.compression == kBiRgb ||
            (layout.masks[0] == 0xFF0000 && layout.masks[1] == 0xFF00 && layout.masks[2] == 0xFF))
            for (int x = 0; x < width; ++x) d[x] = U32(s + 4 * x) & 0xFFFFFF;
        else
            for (int x = 0; x < width; ++x) d[x] = fields(U32(s + 4 * x));
        break;
    case 16:
        for (int x = 0; x < width; ++x) d[x] = fields(U16(s + 2 * x));
        break;
    default:
        DecodeIndexedRow(s, d, width, layout.bitCount, palette);
        break;
    }
}

// The most bytes read from a file at once: a piece that stays in the
// processor's caches while it is decoded.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

// Where a bitmap's bytes come from: memory, or a file read a piece at a time.
class ByteSource {
public:
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteSource(const InputFile& file) : file_(&file), size_(file.Size()) {}

    std::uint64_t Size() const { return size_; }
    const InputFile* File() const { return file_; }

    // The size bytes at offset, which must lie within Size(); valid until
    // the next call.
    const std::uint8_t* At(std::uint64_t offset, std::size_t size)
    {
        if (!file_) return data_ + offset;
        if (size > capacity_) {
            buffer_.reset(new std::uint8_t[size]);
            capacity_ = size;
        }
        file_->ReadAt(offset, buffer_.get(), size);
        return buffer_.get();
    }

private:
    const std::uint8_t* data_ = nullptr;
    const InputFile* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
};

// Run-length data, read front to back a piece at a time.
class RunLengthStream {
public:
    RunLengthStream(ByteSource& bytes, std::uint64_t begin, std::uint64_t end)
        : bytes_(bytes), offset_(begin), end_(end)
    {
    }

    // Makes at least n bytes readable at Data(), or all that are left when
    // fewer are; returns how many are readable.
    std::size_t Have(std::size_t n)
    {
        const auto inHand = static_cast<std::size_t>(limit_ - at_);
        if (inHand >= n || end_ - offset_ == inHand) return inHand;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(end_ - offset_, std::max(kReadPiece, n)));
        at_ = bytes_.At(offset_, take);
        limit_ = at_ + take;
        return take;
    }
    const std::uint8_t* Data() const { return at_; }
    void Skip(std::size_t n)
    {
        at_ += n;
        offset_ += n;
    }

private:
    ByteSource& bytes_;
    std::uint64_t offset_;  // of Data() in the file
    std::uint64_t end_;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* limit_ = nullptr;
};

// Run-length pixels, from the bottom row up, in the order they are stored:
// rowOf(y) gives the row y rows above the bottom one, value(i) what palette
// index i is written as; drawn(y, x, n) is told of every n pixels written
// from x on. Whatever the data does not reach keeps what the rows held; runs
// past the right edge are dropped, not carried to the next row, and the data
// ends at the top of the picture.
template <typename RowOf, typename Value, typename Drawn>
void DecodeRunLength(const Layout& layout, RunLengthStream& in, RowOf rowOf, Value value, Drawn drawn)
{
    const auto width = static_cast<std::uint32_t>(layout.width);
    const auto height = static_cast<std::uint32_t>(layout.height);
    const bool four = layout.compression == kBiRle4;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    auto* row = rowOf(0u);
    while (in.Have(2) >= 2) {
        const std::uint32_t count = in.Data()[0];
        const std::uint8_t code = in.Data()[1];
        in.Skip(2);
        if (count > 0) {
            // A run of one index, or of two alternating ones for 4 bits.
            const auto first = value(four ? code >> 4 : code);
            const auto second = value(four ? code & 15 : code);
            const std::uint32_t n = x < width ? std::min(count, width - x) : 0;
            for (std::uint32_t i = 0; i < n; ++i) row[x + i] = (i & 1) ? second : first;
            if (n > 0) drawn(y, x, n);
            x = std::min(x + count, width);
        } else if (code == 0) {  // end of line
            x = 0;
            if (++y >= height) break;
            row = rowOf(y);
        } else if (code == 1) {  // end of picture
            break;
        } else if (code == 2) {  // delta: move right and up
            if (in.Have(2) < 2) break;
            x = std::min(x + in.Data()[0], width);
            y += in.Data()[1];
            in.Skip(2);
            if (y >= height) break;
            row = rowOf(y);
        } else {  // absolute run of `code` indices, padded to 16 bits
            const std::uint32_t runPixels = code;
            const std::size_t bytes = four ? (runPixels + 1) / 2 : runPixels;
            const std::size_t padded = bytes + (bytes & 1);
            const std::size_t present = in.Have(padded);
            // A run longer than the data left ends the data: none of it is drawn.
            if (present < bytes) break;
            const std::uint8_t* p = in.Data();
            const std::uint32_t n = x < width ? std::min(runPixels, width - x) : 0;
            for (std::uint32_t i = 0; i < n; ++i)
                row[x + i] = value(four ? (p[i >> 1] >> ((i & 1) ? 0 : 4) & 15) : p[i]);
            if (n > 0) drawn(y, x, n);
            x = std::min(x + runPixels, width);
            in.Skip(std::min(padded, present));
        }
    }
}

PixelFormat FormatOf(int bitCount)
{
    switch (bitCount) {
    case 1: return PixelFormat::Bits1;
    case 4: return PixelFormat::Bits4;
    case 8: return PixelFormat::Bits8;
    case 16: return PixelFormat::Bits16;
    case 24: return PixelFormat::Bits24;
    default: return PixelFormat::Bits32;
    }
}

}  // namespace

// Everything the rows of one file are decoded with, checked before any
// pixel memory is taken.
struct BmpRowReader::State {
    explicit State(ByteSource source)
        : bytes(std::move(source)), layout(ReadHead(bytes)), fields(MasksOf(layout), layout.bitCount)
    {
        const std::uint64_t size = bytes.Size();
        if (RunLength()) {
            // The image size field, when given, is how much data there is.
            if (layout.sizeImage > size - layout.pixelOffset) Invalid();
        } else {
            // Every row must be in the file before the picture is made.
            const std::uint64_t bitsPerRow = std::uint64_t{static_cast<std::uint32_t>(layout.width)} * layout.bitCount;
            // The last row's padding may be missing: its pixels are all there.
            const std::uint64_t needed = RowBytes() * static_cast<std::uint64_t>(layout.height - 1) + (bitsPerRow + 7) / 8;
            if (needed > size - layout.pixelOffset) Invalid();
        }
        if (layout.paletteEntries > 0) {
            const std::uint8_t* table =
                bytes.At(layout.paletteOffset, layout.paletteEntries * layout.paletteEntryBytes);
            for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
                const std::uint8_t* entry = table + i * layout.paletteEntryBytes;
                palette[i] = PackColor(Color{entry[2], entry[1], entry[0]});
            }
        }
    }

    static Layout ReadHead(ByteSource& bytes)
    {
        std::uint8_t head[kHeadBytes] = {};
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.Size(), kHeadBytes));
        if (n > 0) std::memcpy(head, bytes.At(0, n), n);
        return ReadLayout(head, bytes.Size());
    }

    bool RunLength() const { return layout.compression == kBiRle8 || layout.compression == kBiRle4; }
    std::uint64_t RowBytes() const
    {
        return (std::uint64_t{static_cast<std::uint32_t>(layout.width)} * layout.bitCount + 31) / 32 * 4;
    }

    // 16-bit pixels without masks are 5-5-5. BitFields checks the masks.
    static const std::uint32_t* MasksOf(const Layout& layout)
    {
        static const std::uint32_t rgb555[3] = {0x7C00, 0x03E0, 0x001F};
        return layout.compression == kBiBitfields ? layout.masks : rgb555;
    }

    RunLengthStream Stream() { return RunLengthStream(bytes, layout.pixelOffset, bytes.Size()); }

    // Keeps a run-length picture as palette indices, one byte a pixel.
    void DecodeIndices()
    {
        const std::size_t width = static_cast<std::size_t>(layout.width);
        const std::size_t pixels = width * static_cast<std::size_t>(layout.height);
        // Fresh zero pages: index 0 is what the data does not reach. Blocks of
        // them the data never reaches are never read either, so that they take
        // no memory (reading a fresh page can make it resident too).
        indices.reset(static_cast<std::uint8_t*>(std::calloc(pixels, 1)));
        if (!indices) throw std::bad_alloc();
        drawnBlocks.assign((pixels >> kIndexBlockBits) + 1, false);
        const std::size_t bottom = static_cast<std::size_t>(layout.height - 1);
        RunLengthStream in = Stream();
        DecodeRunLength(
            layout, in, [&](std::uint32_t y) { return indices.get() + (bottom - y) * width; },
            [](std::uint32_t index) { return static_cast<std::uint8_t>(index); },
            [&](std::uint32_t y, std::uint32_t x, std::uint32_t n) {
                const std::size_t at = (bottom - y) * width + x;
                for (std::size_t block = at >> kIndexBlockBits; block <= (at + n - 1) >> kIndexBlockBits; ++block)
                    drawnBlocks[block] = true;
            });
    }

    // Pixels of a run-length picture from its indices: n of them from index at.
    void IndexedPixels(std::size_t at, int n, std::uint32_t* out) const
    {
        for (int done = 0; done < n;) {
            const std::size_t block = (at + static_cast<std::size_t>(done)) >> kIndexBlockBits;
            const int inBlock = static_cast<int>(std::min<std::size_t>(
                static_cast<std::size_t>(n - done), ((block + 1) << kIndexBlockBits) - (at + static_cast<std::size_t>(done))));
            if (drawnBlocks[block]) {
                const std::uint8_t* in = indices.get() + at + done;
                for (int j = 0; j < inBlock; ++j) out[done + j] = palette[in[j]];
            } else {
                std::fill_n(out + done, inBlock, palette[0]);
            }
            done += inBlock;
        }
    }

    // Decodes pixels x ... x + n - 1 of the picture rows first ... first +
    // count - 1 into out[0] ... out[count - 1], reading the file front to back.
    void DecodeRows(int first, int count, int x, int n, std::uint32_t* const* out)
    {
        const std::size_t width = static_cast<std::size_t>(layout.width);
        if (RunLength()) {
            for (int i = 0; i < count; ++i)
                IndexedPixels(static_cast<std::size_t>(first + i) * width + static_cast<std::size_t>(x), n, out[i]);
            return;
        }
        const std::uint64_t bits = static_cast<std::uint64_t>(layout.bitCount);
        const std::uint64_t rowBytes = RowBytes();
        const int height = layout.height;
        const int firstFileRow = layout.topDown ? first : height - first - count;
        const auto target = [&](int fileRow) { return out[(layout.topDown ? fileRow : height - 1 - fileRow) - first]; };
        const auto rowStart = [&](int fileRow) { return layout.pixelOffset + static_cast<std::uint64_t>(fileRow) * rowBytes; };
        const std::uint64_t begin = static_cast<std::uint64_t>(x) * bits / 8;
        const std::uint64_t pieceBytes = ((static_cast<std::uint64_t>(x) + n) * bits + 7) / 8 - begin;
        if (pieceBytes <= kReadPiece) {
            // Several rows with one read.
            const int perRead = static_cast<int>(std::clamp<std::uint64_t>(kReadPiece / rowBytes, 1, static_cast<std::uint64_t>(count)));
            for (int done = 0; done < count; done += perRead) {
                const int rows = std::min(perRead, count - done);
                const int fileRow = firstFileRow + done;
                const std::uint8_t* s =
                    bytes.At(rowStart(fileRow) + begin, static_cast<std::size_t>((rows - 1) * rowBytes + pieceBytes));
                for (int i = 0; i < rows; ++i)
                    DecodeUncompressedRow(layout, s + i * rowBytes, palette, fields, n, target(fileRow + i));
            }
            return;
        }
        // A row wider than one read goes in pieces of whole bytes.
        const int piecePixels = static_cast<int>(kReadPiece * 8 / bits) & ~7;
        for (int i = 0; i < count; ++i) {
            const int fileRow = firstFileRow + i;
            for (int done = 0; done < n; done += piecePixels) {
                const int m = std::min(piecePixels, n - done);
                const std::uint64_t from = (static_cast<std::uint64_t>(x) + done) * bits / 8;
                const std::uint64_t to = ((static_cast<std::uint64_t>(x) + done + m) * bits + 7) / 8;
                const std::uint8_t* s = bytes.At(rowStart(fileRow) + from, static_cast<std::size_t>(to - from));
                DecodeUncompressedRow(layout, s, palette, fields, m, target(fileRow) + done);
            }
        }
    }

    // The whole picture, decoded in the order the file stores it.
    TBitmap Decode()
    {
        TBitmap picture;
        const int width = layout.width;
        const int height = layout.height;
        if (RunLength()) {
            picture.SetSize(width, height);
            if (palette[0] != 0)  // a new picture is already black
                for (int y = 0; y < height; ++y) std::fill_n(picture.MutableRow(y), width, palette[0]);
            RunLengthStream in = Stream();
            DecodeRunLength(
                layout, in, [&](std::uint32_t y) { return picture.MutableRow(height - 1 - static_cast<int>(y)); },
                [&](std::uint32_t index) { return palette[index]; }, [](std::uint32_t, std::uint32_t, std::uint32_t) {});
        } else {
            picture.SetSizeForOverwrite(width, height);
            const int group = static_cast<int>(
                std::min<std::uint64_t>(std::max<std::uint64_t>(kReadPiece / RowBytes(), 1024), static_cast<std::uint64_t>(height)));
            std::vector<std::uint32_t*> rows(static_cast<std::size_t>(group));
            for (int fileRow = 0; fileRow < height; fileRow += group) {
                const int count = std::min(group, height - fileRow);
                const int first = layout.topDown ? fileRow : height - fileRow - count;
                for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = picture.MutableRow(first + i);
                DecodeRows(first, count, 0, width, rows.data());
            }
        }
        picture.SetFormat(FormatOf(layout.bitCount));
        return picture;
    }

    ByteSource bytes;
    Layout layout;
    BitFields fields;
    std::uint32_t palette[256] = {};  // indices past the table read black
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> indices;  // of a run-length picture, top row first
    // Which blocks of 64 KiB of the indices the data has drawn in.
    static constexpr int kIndexBlockBits = 16;
    std::vector<bool> drawnBlocks;
};

BmpRowReader::BmpRowReader(const std::uint8_t* data, std::size_t size)
    : state_(std::make_unique<State>(ByteSource(data, size)))
{
}

BmpRowReader::BmpRowReader(const InputFile& file) : state_(std::make_unique<State>(ByteSource(file)))
{
    const State& s = *state_;
    if (!s.RunLength() && !s.layout.topDown) {
        // Rows are mostly stored bottom-up and read top first, against the
        // system's read-ahead: ask for them all at once.
        file.WillNeed(s.layout.pixelOffset, file.Size() - s.layout.pixelOffset);
    }
}

BmpRowReader::~BmpRowReader() = default;

int BmpRowReader::Width() const { return state_->layout.width; }
int BmpRowReader::Height() const { return state_->layout.height; }
PixelFormat BmpRowReader::Format() const { return FormatOf(state_->layout.bitCount); }

std::int64_t BmpRowReader::HeldBytes() const
{
    return state_->RunLength() ? std::int64_t{state_->layout.width} * state_->layout.height : 0;
}

void BmpRowReader::ReadRows(int first, int count, std::uint32_t* const* rows) const
{
    ReadRows(first, count, 0, Width(), rows);
}

void BmpRowReader::ReadRows(int first, int count, int x, int columns, std::uint32_t* const* rows) const
{
    const Layout& layout = state_->layout;
    if (first < 0 || count < 0 || count > layout.height - first || x < 0 || x % 8 != 0 || columns < 0 ||
        columns > layout.width - x)
        throw PlatformError("Bitmap rows read outside the picture");
    if (count == 0 || columns == 0) return;
    if (state_->RunLength() && !state_->indices) state_->DecodeIndices();
    state_->DecodeRows(first, count, x, columns, rows);
}

TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size)
{
    if (!data) size = 0;
    return BmpRowReader::State(ByteSource(data, size)).Decode();
}

TBitmap ReadBmp(const InputFile& file) { return BmpRowReader::State(ByteSource(file)).Decode(); }

TBitmap ReadBmpFile(const std::string& path)
{
    const InputFile file(path);
    return ReadBmp(file);
}

}  // namespace zorvel

namespace zorvel::formats {

namespace {

// A bitmap's rows, from its bytes in memory or from its file.
class BmpRows : public RowSource {
public:
    explicit BmpRows(SharedBytes bytes) : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size()) {}
    explicit BmpRows(std::shared_ptr<const InputFile> file) : file_(std::move(file)), reader_(*file_) {}
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        reader_.ReadRows(next_, count, rows);
        next_ += count;
    }
    // The reader has checked every row when it was made: they hold no errors.
    void SkipRows(int count) override { next_ += count; }
    bool ReadsPieces() const override { return true; }
    void ReadPiece(int y, int x, int columns, std::uint32_t* out) override { reader_.ReadRows(y, 1, x, columns, &out); }

private:
    SharedBytes bytes_;
    std::shared_ptr<const InputFile> file_;
    BmpRowReader reader_;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenBmpRows(SharedBytes bytes) { return std::make_unique<BmpRows>(std::move(bytes)); }

std::unique_ptr<RowSource> OpenBmpRows(std::shared_ptr<const InputFile> file)
{
    return std::make_unique<BmpRows>(std::move(file));
}

ReadingFacts BmpReadingFacts(const InputFile& file)
{
    const BmpRowReader reader(file);
    return ReadingFacts{reader.Width(), reader.Height(), reader.HeldBytes()};
}

}  // namespace zorvel::formats
