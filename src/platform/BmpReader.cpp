#include "platform/BmpReader.h"

#include <algorithm>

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
    std::size_t pixelOffset = 0;
};

Layout ReadLayout(const std::uint8_t* data, std::size_t size)
{
    if (size < kFileHeaderBytes + 4 || data[0] != 'B' || data[1] != 'M') Invalid();
    Layout layout;
    const std::uint32_t pixelOffset = U32(data + 10);
    const std::uint32_t headerBytes = U32(data + kFileHeaderBytes);
    if (headerBytes != kCoreHeaderBytes && headerBytes < kInfoHeaderBytes) Invalid();
    if (headerBytes > size - kFileHeaderBytes) Invalid();
    const std::uint8_t* header = data + kFileHeaderBytes;
    std::size_t headersEnd = kFileHeaderBytes + headerBytes;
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
        const std::size_t room = (pixelOffset - headersEnd) / layout.paletteEntryBytes;
        layout.paletteOffset = headersEnd;
        layout.paletteEntries = std::min(declared, room);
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

// Decodes file row `fileRow` (0 is the first row stored) of an uncompressed bitmap.
void DecodeUncompressedRow(const Layout& layout, const std::uint8_t* pixels, const std::uint32_t* palette,
                           const BitFields& fields, int fileRow, std::uint32_t* d)
{
    const int width = layout.width;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * layout.bitCount + 31) / 32 * 4;
    const std::uint8_t* s = pixels + static_cast<std::size_t>(fileRow) * rowBytes;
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

// Run-length pixels, from the bottom row up. Whatever the data does not
// reach keeps palette index 0; runs past the right edge are dropped, not
// carried to the next row, and the data ends at the top of the picture.
void DecodeRunLength(const Layout& layout, const std::uint8_t* p, const std::uint8_t* end,
                     const std::uint32_t* palette, TBitmap& picture)
{
    const auto width = static_cast<std::uint32_t>(layout.width);
    const auto height = static_cast<std::uint32_t>(layout.height);
    const bool four = layout.compression == kBiRle4;
    if (palette[0] != 0)  // a new picture is already black
        for (std::uint32_t y = 0; y < height; ++y) std::fill_n(picture.MutableRow(static_cast<int>(y)), width, palette[0]);

    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t* row = picture.MutableRow(static_cast<int>(height - 1));
    while (end - p >= 2) {
        const std::uint32_t count = p[0];
        const std::uint8_t value = p[1];
        p += 2;
        if (count > 0) {
            // A run of one index, or of two alternating ones for 4 bits.
            const std::uint32_t first = palette[four ? value >> 4 : value];
            const std::uint32_t second = palette[four ? value & 15 : value];
            const std::uint32_t n = x < width ? std::min(count, width - x) : 0;
            for (std::uint32_t i = 0; i < n; ++i) row[x + i] = (i & 1) ? second : first;
            x = std::min(x + count, width);
        } else if (value == 0) {  // end of line
            x = 0;
            if (++y >= height) break;
            row = picture.MutableRow(static_cast<int>(height - 1 - y));
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // delta: move right and up
            if (end - p < 2) break;
            x = std::min(x + p[0], width);
            y += p[1];
            p += 2;
            if (y >= height) break;
            row = picture.MutableRow(static_cast<int>(height - 1 - y));
        } else {  // absolute run of `value` indices, padded to 16 bits
            const std::uint32_t runPixels = value;
            const std::size_t bytes = four ? (runPixels + 1) / 2 : runPixels;
            const std::size_t present = std::min<std::size_t>(bytes, static_cast<std::size_t>(end - p));
            const std::uint32_t pixels =
                four ? std::min(runPixels, static_cast<std::uint32_t>(present * 2)) : static_cast<std::uint32_t>(present);
            for (std::uint32_t i = 0; i < pixels && x + i < width; ++i)
                row[x + i] = palette[four ? (p[i >> 1] >> ((i & 1) ? 0 : 4) & 15) : p[i]];
            if (present < bytes) break;
            x = std::min(x + runPixels, width);
            p += std::min<std::size_t>(bytes + (bytes & 1), static_cast<std::size_t>(end - p));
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
    State(const std::uint8_t* data, std::size_t size)
        : layout(data ? ReadLayout(data, size) : Layout()), fields(MasksOf(layout), layout.bitCount)
    {
        if (!data) Invalid();
        if (!RunLength()) {
            // Every row must be in the file before the picture is made.
            const std::uint64_t bitsPerRow = std::uint64_t{static_cast<std::uint32_t>(layout.width)} * layout.bitCount;
            const std::uint64_t rowBytes = (bitsPerRow + 31) / 32 * 4;
            // The last row's padding may be missing: its pixels are all there.
            const std::uint64_t needed =
                rowBytes * static_cast<std::uint64_t>(layout.height - 1) + (bitsPerRow + 7) / 8;
            if (needed > size - layout.pixelOffset) Invalid();
        }
        for (std::size_t i = 0; i < layout.paletteEntries; ++i) {
            const std::uint8_t* entry = data + layout.paletteOffset + i * layout.paletteEntryBytes;
            palette[i] = PackColor(Color{entry[2], entry[1], entry[0]});
        }
        pixels = data + layout.pixelOffset;
        end = data + size;
    }

    bool RunLength() const { return layout.compression == kBiRle8 || layout.compression == kBiRle4; }

    // 16-bit pixels without masks are 5-5-5. BitFields checks the masks.
    static const std::uint32_t* MasksOf(const Layout& layout)
    {
        static const std::uint32_t rgb555[3] = {0x7C00, 0x03E0, 0x001F};
        return layout.compression == kBiBitfields ? layout.masks : rgb555;
    }

    Layout layout;
    BitFields fields;
    std::uint32_t palette[256] = {};  // indices past the table read black
    const std::uint8_t* pixels = nullptr;
    const std::uint8_t* end = nullptr;
    TBitmap decoded;  // a run-length picture, which can only be decoded whole
};

BmpRowReader::BmpRowReader(const std::uint8_t* data, std::size_t size) : state_(std::make_unique<State>(data, size))
{
    const Layout& layout = state_->layout;
    if (state_->RunLength()) {
        state_->decoded.SetSize(layout.width, layout.height);
        DecodeRunLength(layout, state_->pixels, state_->end, state_->palette, state_->decoded);
    }
}

BmpRowReader::~BmpRowReader() = default;

int BmpRowReader::Width() const { return state_->layout.width; }
int BmpRowReader::Height() const { return state_->layout.height; }
PixelFormat BmpRowReader::Format() const { return FormatOf(state_->layout.bitCount); }

void BmpRowReader::ReadRows(int first, int count, std::uint32_t* const* rows) const
{
    const State& s = *state_;
    if (first < 0 || count < 0 || count > s.layout.height - first)
        throw PlatformError("Bitmap rows read outside the picture");
    for (int i = 0; i < count; ++i) {
        const int y = first + i;
        if (s.RunLength())
            std::copy_n(s.decoded.Row(y), s.layout.width, rows[i]);
        else
            DecodeUncompressedRow(s.layout, s.pixels, s.palette, s.fields,
                                  s.layout.topDown ? y : s.layout.height - 1 - y, rows[i]);
    }
}

TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size)
{
    const BmpRowReader reader(data, size);
    const BmpRowReader::State& s = *reader.state_;
    if (s.RunLength()) {
        TBitmap picture = s.decoded;
        picture.SetFormat(reader.Format());
        return picture;
    }
    TBitmap picture;
    picture.SetSizeForOverwrite(reader.Width(), reader.Height());
    picture.SetFormat(reader.Format());
    // In the order the rows are stored: a file is read front to back.
    const int height = reader.Height();
    for (int i = 0; i < height; ++i)
        DecodeUncompressedRow(s.layout, s.pixels, s.palette, s.fields, i,
                              picture.MutableRow(s.layout.topDown ? i : height - 1 - i));
    return picture;
}

TBitmap ReadBmpFile(const std::string& path)
{
    const FileBytes bytes = ReadWholeFile(path);
    return DecodeBmp(bytes.Data(), bytes.Size());
}

}  // namespace zorvel
