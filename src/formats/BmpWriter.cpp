#include "formats/BmpWriter.h"

#include <algorithm>
#include <array>
#include <atomic>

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
std::array<std::uint8_t, kHeaderBytes> Headers(int pictureWidth, int pictureHeight)
{
    const auto width = static_cast<std::uint32_t>(pictureWidth);
    const auto height = static_cast<std::uint32_t>(pictureHeight);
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
    const auto header = Headers(picture.Width(), picture.Height());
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
    const auto header = Headers(picture.Width(), picture.Height());
    const std::size_t rowBytes = static_cast<std::size_t>(picture.Width()) * 4;
    // The rows go to the file straight from the picture, bottom row first.
    ReplaceFileStreamed(path, [&](FileSink& sink) {
        if (!sink.Write(header.data(), header.size())) return;
        for (int y = picture.Height() - 1; y >= 0; --y)
            if (!sink.Write(reinterpret_cast<const std::uint8_t*>(picture.Row(y)), rowBytes)) return;
    });
}

namespace {

class PositionedRowSink : public formats::RowSink {
public:
    PositionedRowSink(PositionedFileSink& file, int width, int height)
        : file_(file), width_(width), height_(height), rowBytes_(static_cast<std::size_t>(width) * 4)
    {
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        if (band.Width() != width_ || firstRow < 0 || band.Height() > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        pixels_ += std::int64_t{band.Width()} * band.Height();
        // Picture row y is file row height - 1 - y: the band's rows lie
        // together in the file, its bottom row first.
        const int count = band.Height();
        if (count == 0) return true;
        std::vector<FilePiece> pieces(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            pieces[static_cast<std::size_t>(i)] =
                FilePiece{reinterpret_cast<const std::uint8_t*>(band.Row(count - 1 - i)), rowBytes_};
        const std::uint64_t fileRow = static_cast<std::uint64_t>(height_ - (firstRow + count));
        return Written(file_.WriteAt(kHeaderBytes + fileRow * rowBytes_, pieces.data(), pieces.size()));
    }

    bool TakesPieces() const override { return true; }

    bool PutPiece(int y, int x, const std::uint32_t* pixels, int count) override
    {
        if (y < 0 || y >= height_ || x < 0 || count < 0 || count > width_ - x) {
            invalid_ = true;
            return false;
        }
        pixels_ += count;
        const std::uint64_t fileRow = static_cast<std::uint64_t>(height_ - 1 - y);
        return Written(file_.WriteAt(kHeaderBytes + fileRow * rowBytes_ + static_cast<std::uint64_t>(x) * 4,
                                     reinterpret_cast<const std::uint8_t*>(pixels), static_cast<std::size_t>(count) * 4));
    }

    bool Invalid() const { return invalid_; }
    bool Failed() const { return failed_; }
    // Whether every pixel was handed over (counted, not checked for overlaps).
    bool Complete() const { return pixels_ == std::int64_t{width_} * height_; }

private:
    PositionedFileSink& file_;
    int width_;
    int height_;
    std::size_t rowBytes_;
    std::atomic<bool> invalid_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::int64_t> pixels_{0};

    bool Written(bool ok)
    {
        if (!ok) failed_ = true;
        return ok;
    }
};

}  // namespace

void WriteBmp32FileByRows(const std::string& path, int width, int height,
                          const std::function<void(formats::RowSink&)>& produce)
{
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    if (std::int64_t{width} * height > kMaxPicturePixels)
        throw PlatformError("Cannot write file \"" + path + "\". The picture is too large.");
    const auto header = Headers(width, height);
    const std::uint64_t fileBytes = kHeaderBytes + std::uint64_t{static_cast<std::uint32_t>(width)} * 4 *
                                                       static_cast<std::uint32_t>(height);
    ReplaceFileAtPositions(path, fileBytes, [&](PositionedFileSink& file) {
        if (!file.WriteAt(0, header.data(), header.size())) return;
        PositionedRowSink rows(file, width, height);
        produce(rows);
        // A band outside the picture is the caller's mistake: keep the old file.
        if (rows.Invalid()) throw PlatformError("Cannot write file \"" + path + "\". Rows outside the picture.");
        // A failed write is reported by the file itself, with its reason.
        if (!rows.Failed() && !rows.Complete())
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing.");
    });
}

}  // namespace zorvel
