#pragma once

// PNG and TIFF files of any shape made in a moment, for the readers' tests:
// small files that describe large pictures (zlib streams of zeros), headers
// that say what the test asks, and interlaced PNGs of given pixels.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

namespace zorvel::testing {

inline void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// A raw deflate stream (no zlib header) of the bytes, ended by a full flush,
// or the final block when last.
inline std::vector<std::uint8_t> RawDeflate(const std::uint8_t* data, std::size_t size, bool last)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(deflateBound(&z, size) + 64);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A zlib stream of count zero bytes. After a full flush nothing refers back,
// so the blocks of 1 MiB of zeros are made once and repeated; the Adler-32
// of zeros is 1 for its low half and the count for its high half.
inline std::vector<std::uint8_t> ZlibOfZeros(std::uint64_t count)
{
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::vector<std::uint8_t> zeros(kChunk, 0);
    const std::vector<std::uint8_t> block = RawDeflate(zeros.data(), kChunk, false);
    std::vector<std::uint8_t> stream{0x78, 0xDA};
    for (std::uint64_t i = 0; i < count / kChunk; ++i) stream.insert(stream.end(), block.begin(), block.end());
    const std::vector<std::uint8_t> tail = RawDeflate(zeros.data(), static_cast<std::size_t>(count % kChunk), true);
    stream.insert(stream.end(), tail.begin(), tail.end());
    PutBigEndian32(stream, static_cast<std::uint32_t>(count % 65521) << 16 | 1);
    return stream;
}

inline std::vector<std::uint8_t> ZlibOf(const std::vector<std::uint8_t>& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

inline void PutPngChunk(std::vector<std::uint8_t>& file, const char* kind, const std::uint8_t* data, std::size_t size)
{
    PutBigEndian32(file, static_cast<std::uint32_t>(size));
    const std::size_t start = file.size();
    file.insert(file.end(), kind, kind + 4);
    file.insert(file.end(), data, data + size);
    PutBigEndian32(file, static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(size + 4))));
}

// A PNG of 8-bit samples (colourType 2: RGB, 0: gray) whose image data is
// the zlib stream given, in chunks of 1 MiB.
inline std::vector<std::uint8_t> PngWithData(std::uint32_t width, std::uint32_t height, int colourType, bool interlaced,
                                             const std::vector<std::uint8_t>& zlib)
{
    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colourType), 0, 0, static_cast<std::uint8_t>(interlaced)});
    PutPngChunk(file, "IHDR", header.data(), header.size());
    for (std::size_t at = 0; at < zlib.size(); at += std::size_t{1} << 20)
        PutPngChunk(file, "IDAT", zlib.data() + at, std::min(zlib.size() - at, std::size_t{1} << 20));
    PutPngChunk(file, "IEND", nullptr, 0);
    return file;
}

// The Adam7 passes: first column and row, column and row steps.
struct Adam7Pass {
    int x, y, dx, dy;
};
inline constexpr Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The unfiltered image data of an RGB picture, pass by pass when interlaced
// (a pass with no columns or no rows has no rows at all).
inline std::vector<std::uint8_t> PngRows(const TBitmap& picture, bool interlaced)
{
    std::vector<std::uint8_t> data;
    const auto pixel = [&](int x, int y) {
        const std::uint32_t p = picture.Row(y)[x];
        data.insert(data.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                 static_cast<std::uint8_t>(p)});
    };
    if (!interlaced) {
        for (int y = 0; y < picture.Height(); ++y) {
            data.push_back(0);
            for (int x = 0; x < picture.Width(); ++x) pixel(x, y);
        }
        return data;
    }
    for (const Adam7Pass& pass : kAdam7) {
        if (pass.x >= picture.Width()) continue;
        for (int y = pass.y; y < picture.Height(); y += pass.dy) {
            data.push_back(0);
            for (int x = pass.x; x < picture.Width(); x += pass.dx) pixel(x, y);
        }
    }
    return data;
}

inline std::vector<std::uint8_t> RgbPng(const TBitmap& picture, bool interlaced)
{
    return PngWithData(static_cast<std::uint32_t>(picture.Width()), static_cast<std::uint32_t>(picture.Height()), 2,
                       interlaced, ZlibOf(PngRows(picture, interlaced)));
}

// A little-endian TIFF whose picture is one strip, or one tile of
// tileWidth x tileHeight, of the data given (8 or 1-bit samples), the data
// placed right after the directory; dataBytes and dataOffset, when not zero,
// are written in place of the data's true count and place.
struct TiffShape {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t photometric = 2;   // 0 white is zero, 1 black is zero, 2 RGB
    std::uint16_t compression = 8;   // 1 none, 8 deflate
    std::uint32_t tileWidth = 0;     // 0: one strip
    std::uint32_t tileHeight = 0;
    std::uint64_t dataBytes = 0;
    std::uint32_t dataOffset = 0;
};

inline std::vector<std::uint8_t> TiffWithData(const TiffShape& shape, const std::vector<std::uint8_t>& data)
{
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const bool tiled = shape.tileWidth != 0;
    std::vector<Entry> entries = {{256, 4, 1, shape.width},  {257, 4, 1, shape.height},
                                  {258, 3, shape.samples, shape.bits}, {259, 3, 1, shape.compression},
                                  {262, 3, 1, shape.photometric},     {277, 3, 1, shape.samples}};
    if (tiled) {
        entries.push_back({322, 4, 1, shape.tileWidth});
        entries.push_back({323, 4, 1, shape.tileHeight});
        entries.push_back({324, 4, 1, 0});
        entries.push_back({325, 4, 1, 0});
    } else {
        entries.push_back({273, 4, 1, 0});
        entries.push_back({278, 4, 1, shape.height});
        entries.push_back({279, 4, 1, 0});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const std::uint32_t directorySize = 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    const std::uint32_t bitsAt = 8 + directorySize;
    const std::uint32_t dataAt = bitsAt + (shape.samples > 2 ? 2u * shape.samples : 0u);
    std::vector<std::uint8_t> file{'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto u16 = [&](std::uint32_t v) {
        file.insert(file.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(static_cast<std::uint32_t>(entries.size()));
    for (Entry e : entries) {
        if (e.tag == 258 && shape.samples > 2) e.value = bitsAt;
        if (e.tag == 273 || e.tag == 324) e.value = shape.dataOffset ? shape.dataOffset : dataAt;
        if (e.tag == 279 || e.tag == 325)
            e.value = static_cast<std::uint32_t>(shape.dataBytes ? shape.dataBytes : data.size());
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        if (e.type == 3 && e.count <= 2) {
            u16(e.value);
            u16(e.count == 2 ? e.value : 0);
        } else {
            u32(e.value);
        }
    }
    u32(0);
    if (shape.samples > 2)
        for (int s = 0; s < shape.samples; ++s) u16(shape.bits);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

}  // namespace zorvel::testing
