#include "formats/IconReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

constexpr const char* kInvalidIconMessage = "Invalid icon image";
constexpr const char* kInvalidMetafileMessage = "Metafile is not valid";

// Transparent parts of an icon are shown on white: a picture has no alpha.
constexpr std::uint32_t kIconBackground = 255;
constexpr std::uint32_t kIconBackgroundPixel = kIconBackground * 0x010101u;

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::int32_t LeS32(const std::uint8_t* p) { return static_cast<std::int32_t>(Le32(p)); }

[[noreturn]] void InvalidIcon() { throw PlatformError(kInvalidIconMessage); }

std::uint32_t OverBackground(std::uint32_t b, std::uint32_t g, std::uint32_t r, std::uint32_t a)
{
    const auto mix = [a](std::uint32_t c) { return (c * a + kIconBackground * (255 - a) + 127) / 255; };
    return (mix(r) << 16) | (mix(g) << 8) | mix(b);
}

PixelFormat FormatOfDepth(unsigned bits)
{
    switch (bits) {
    case 1: return PixelFormat::Bits1;
    case 4: return PixelFormat::Bits4;
    case 8: return PixelFormat::Bits8;
    case 24: return PixelFormat::Bits24;
    default: return PixelFormat::Bits32;
    }
}

// Decodes one icon image in the DIB form: a BITMAPINFOHEADER whose height
// counts both the colour rows and the AND mask rows, an optional palette, the
// colour rows bottom-up, then the 1-bit mask (1 = transparent). Encodings
// other than uncompressed 1/4/8/24/32 bits give an empty (undrawn) picture;
// a header that does not fit its data is refused.
TBitmap DecodeIconDib(const std::uint8_t* d, std::size_t size)
{
    if (size < 40) InvalidIcon();
    const std::uint32_t headerSize = Le32(d);
    const std::int32_t width = LeS32(d + 4);
    const std::int32_t doubleHeight = LeS32(d + 8);
    const unsigned bits = Le16(d + 14);
    const std::uint32_t compression = Le32(d + 16);
    const std::uint32_t colorsUsed = Le32(d + 32);
    if (headerSize < 40 || headerSize > size || width <= 0 || doubleHeight < 2) InvalidIcon();
    const std::int32_t height = doubleHeight / 2;
    if (std::int64_t{width} * height > kMaxPicturePixels) InvalidIcon();

    constexpr std::uint32_t kUncompressed = 0;
    if (compression != kUncompressed || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return TBitmap();

    std::uint32_t palette[256] = {};
    std::uint64_t offset = headerSize;
    if (bits <= 8) {
        const std::uint32_t maxColors = 1u << bits;
        const std::uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
        if (colors > maxColors || offset + std::uint64_t{colors} * 4 > size) InvalidIcon();
        for (std::uint32_t i = 0; i < colors; ++i) palette[i] = Le32(d + offset + i * 4) & 0x00FFFFFFu;
        offset += std::uint64_t{colors} * 4;
    }
    const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} * bits + 31) / 32 * 4;
    const std::uint64_t maskStride = (std::uint64_t{static_cast<std::uint32_t>(width)} + 31) / 32 * 4;
    const std::uint64_t colorBytes = stride * static_cast<std::uint32_t>(height);
    if (offset + colorBytes > size) InvalidIcon();
    const std::uint8_t* colorRows = d + offset;
    // Some writers leave the mask out; the icon is then drawn opaque.
    const std::uint64_t maskOffset = offset + colorBytes;
    const std::uint8_t* maskRows =
        maskOffset + maskStride * static_cast<std::uint32_t>(height) <= size ? d + maskOffset : nullptr;

    // Old-style 32-bit icons leave alpha at 0 and use the mask instead.
    bool hasAlpha = false;
    if (bits == 32)
        for (std::uint64_t i = 3; i < colorBytes && !hasAlpha; i += 4) hasAlpha = colorRows[i] != 0;

    TBitmap picture;
    picture.SetSize(width, height);
    picture.SetFormat(FormatOfDepth(bits));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t fileRow = static_cast<std::size_t>(height - 1 - y);
        const std::uint8_t* in = colorRows + fileRow * stride;
        const std::uint8_t* mask = maskRows ? maskRows + fileRow * maskStride : nullptr;
        std::uint32_t* out = picture.MutableRow(y);
        for (std::int32_t x = 0; x < width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            std::uint32_t pixel = 0;
            switch (bits) {
            case 1: pixel = palette[(in[ux / 8] >> (7 - ux % 8)) & 1]; break;
            case 4: pixel = palette[(in[ux / 2] >> (ux % 2 ? 0 : 4)) & 15]; break;
            case 8: pixel = palette[in[ux]]; break;
            case 24: {
                const std::uint8_t* p = in + ux * 3;
                pixel = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
                break;
            }
            default: {
                const std::uint8_t* p = in + ux * 4;
                pixel = hasAlpha ? OverBackground(p[0], p[1], p[2], p[3])
                                 : (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
            }
            }
            if (!hasAlpha && mask && (mask[ux / 8] >> (7 - ux % 8)) & 1) pixel = kIconBackgroundPixel;
            out[x] = pixel;
        }
    }
    return picture;
}

// How many of an icon image's first bytes DecodeIconDib can look at: its
// header, colour table, colour rows and mask. Header fields it refuses give
// just the header, which is enough to refuse them.
std::uint64_t IconDibBytes(const std::uint8_t* d, std::size_t size)
{
    if (size < 40) return size;
    const std::uint64_t headerSize = Le32(d);
    const std::int32_t width = LeS32(d + 4);
    const std::int32_t doubleHeight = LeS32(d + 8);
    const unsigned bits = Le16(d + 14);
    if (width <= 0 || doubleHeight < 2 || std::int64_t{width} * (doubleHeight / 2) > kMaxPicturePixels || bits > 32)
        return 40;
    const auto height = static_cast<std::uint64_t>(doubleHeight / 2);
    const std::uint64_t colors = bits <= 8 ? std::uint64_t{1} << bits : 0;
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskStride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    return headerSize + colors * 4 + (stride + maskStride) * height;
}

// An icon file: a directory of images (reserved 0, type 1, at least one
// entry). The largest image is decoded; a PNG-form image is recognised but
// left undrawn. Only the directory and what the chosen image can use are read.
TBitmap ReadIcon(const InputFile& file)
{
    const std::uint64_t size = file.Size();
    std::uint8_t head[6];
    if (size < sizeof head) InvalidIcon();
    file.ReadAt(0, head, sizeof head);
    if (Le16(head) != 0 || Le16(head + 2) != 1 || Le16(head + 4) == 0) InvalidIcon();
    const std::size_t count = Le16(head + 4);
    if (6 + count * 16 > size) InvalidIcon();
    std::vector<std::uint8_t> directory(count * 16);
    file.ReadAt(6, directory.data(), directory.size());

    std::size_t best = 0;
    std::int64_t bestArea = -1;
    unsigned bestBits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = directory.data() + i * 16;
        const std::int64_t w = entry[0] ? entry[0] : 256;
        const std::int64_t h = entry[1] ? entry[1] : 256;
        const unsigned bits = Le16(entry + 6);
        const std::uint64_t bytes = Le32(entry + 8);
        const std::uint64_t offset = Le32(entry + 12);
        if (offset > size || bytes > size - offset) InvalidIcon();
        if (w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
            best = i;
            bestArea = w * h;
            bestBits = bits;
        }
    }
    const std::uint8_t* entry = directory.data() + best * 16;
    const std::uint64_t offset = Le32(entry + 12);
    const std::uint64_t bytes = Le32(entry + 8);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, 40)));
    file.ReadAt(offset, image.data(), image.size());
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.size() >= sizeof kPngSignature && std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0)
        return TBitmap();
    image.resize(static_cast<std::size_t>(std::min(bytes, IconDibBytes(image.data(), image.size()))));
    if (image.size() > 40) file.ReadAt(offset + 40, image.data() + 40, image.size() - 40);
    return DecodeIconDib(image.data(), image.size());
}

// Enhanced metafiles start with an EMR_HEADER record (type 1) that carries
// the signature " EMF" at offset 40. Windows metafiles start with the
// placeable header's key or with a standard header: type 1 (memory) or 2
// (disk), header size 9 words.
bool IsMetafile(const std::uint8_t* d, std::size_t size)
{
    constexpr std::uint32_t kEmfSignature = 0x464D4520;
    constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
    if (size >= 88 && Le32(d) == 1 && Le32(d + 40) == kEmfSignature) return true;
    if (size >= 22 && Le32(d) == kPlaceableKey) return true;
    return size >= 18 && (Le16(d) == 1 || Le16(d) == 2) && Le16(d + 2) == 9;
}

}  // namespace

TBitmap ReadIconFile(const std::string& path)
{
    const InputFile file(path);
    return ReadIcon(file);
}

TBitmap CheckMetafileFile(const std::string& path)
{
    // Either form is accepted under either extension: the header tells them
    // apart, and it is all that is read.
    const InputFile file(path);
    std::uint8_t head[88];
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof head));
    file.ReadAt(0, head, size);
    if (!IsMetafile(head, size)) throw PlatformError(kInvalidMetafileMessage);
    return TBitmap();
}

}  // namespace zorvel::formats
