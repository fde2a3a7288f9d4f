#include "platform/BmpWriter.h"

#include <algorithm>
#include <array>

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel {

// Pixel words are written as they are held: on a little-endian machine their
// bytes are already blue, green, red, 0.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bitmap writer assumes a little-endian machine");

namespace {

constexpr std::size_t kHeaderBytes = 14 + 40;

void PutU16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

// The file and information headers. The resolution fields are 0: the picture
// carries no resolution of its own, and 0 tells readers it is not known.
// Pictures are at most kMaxPicturePixels, so every size fits 32 bits.
std::array<std::uint8_t, kHeaderBytes> Headers(const TBitmap& picture)
{
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());
    const std::uint32_t imageBytes = width * 4 * height;
    std::array<std::uint8_t, kHeaderBytes> h{};
    h[0] = 'B';
    h[1] = 'M';
    PutU32(&h[2], static_cast<std::uint32_t>(kHeaderBytes) + imageBytes);
    PutU32(&h[10], kHeaderBytes);
    PutU32(&h[14], 40);
    PutU32(&h[18], width);
    PutU32(&h[22], height);  // positive: rows bottom-up
    PutU16(&h[26], 1);       // planes
    PutU16(&h[28], 32);      // bits per pixel
    PutU32(&h[30], 0);       // BI_RGB
    PutU32(&h[34], imageBytes);
    return h;  // resolution, colours used and important colours stay 0
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp32(const TBitmap& picture)
{
    // A bitmap without pixels is not a valid file: no reader would take it.
    if (picture.Empty()) throw PlatformError("Cannot write an empty picture as a bitmap.");
    const auto header = Headers(picture);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * 4;
    std::vector<std::uint8_t> bytes(kHeaderBytes + rowBytes * static_cast<std::size_t>(picture.Height()));
    std::copy(header.begin(), header.end(), bytes.begin());
    std::uint8_t* out = bytes.data() + kHeaderBytes;
    for (int y = picture.Height() - 1; y >= 0; --y, out += rowBytes) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(picture.Row(y));
        std::copy(row, row + rowBytes, out);
    }
    return bytes;
}

void WriteBmp32File(const TBitmap& picture, const std::string& path)
{
    if (picture.Empty()) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    const auto header = Headers(picture);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * 4;
    // The rows go to the file straight from the picture, bottom row first.
    ReplaceFileStreamed(path, [&](FileSink& sink) {
        if (!sink.Write(header.data(), header.size())) return;
        for (int y = picture.Height() - 1; y >= 0; --y)
            if (!sink.Write(reinterpret_cast<const std::uint8_t*>(picture.Row(y)), rowBytes)) return;
    });
}

}  // namespace zorvel
