#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zorvel {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
    friend bool operator!=(Color a, Color b) { return !(a == b); }
};

// What a read outside the picture gives: the platform's invalid colour.
inline constexpr Color kInvalidColor{255, 255, 255};

// Pixels are stored as 32-bit words 0x00RRGGBB, which in memory are the bytes
// blue, green, red, 0: the byte order of a 32-bit bitmap file row.
inline constexpr std::uint32_t PackColor(Color c)
{
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}
inline constexpr Color UnpackColor(std::uint32_t p)
{
    return Color{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                 static_cast<std::uint8_t>(p)};
}

// The pixel format a picture came with. Pixels are always held as 32-bit
// words; the format only records the depth of the source.
enum class PixelFormat { Device, Bits1, Bits4, Bits8, Bits16, Bits24, Bits32 };

// The largest number of pixels one picture may have: 2^29, about 537
// megapixels (2 GiB of pixels). Larger than any camera's photograph, small
// enough that a hostile header cannot make us allocate without bound.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{1} << 29;

class PixelBuffer;

// Gives the large buffers kept for reuse back to the system. The window calls
// it when a command has ended, so that memory falls back to the pictures it
// holds; within one command (a batch run, a wizard) buffers are reused.
void ReleaseIdlePictureMemory();

// The platform's raster picture. Copies share their pixels until one side
// changes (copy on write). Reads outside the picture give kInvalidColor,
// writes outside it do nothing.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&& other) noexcept;
    TBitmap& operator=(TBitmap&& other) noexcept;
    ~TBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    PixelFormat Format() const { return format_; }
    void SetFormat(PixelFormat format) { format_ = format; }

    Color Pixel(int x, int y) const
    {
        if (!Inside(x, y)) return kInvalidColor;
        return UnpackColor(data_[Index(x, y)]);
    }
    void SetPixel(int x, int y, Color c)
    {
        if (!Inside(x, y)) return;
        MutableData()[Index(x, y)] = PackColor(c);
    }
    bool Inside(int x, int y) const
    {
        return static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
               static_cast<unsigned>(y) < static_cast<unsigned>(height_);
    }

    // Copy: this picture becomes an independent copy of source (size, format,
    // pixels). The pixels themselves are shared until either side changes.
    void Assign(const TBitmap& source) { *this = source; }

    // Sets the width, then the height. Pixels of a resized picture are not
    // relied upon (a new buffer reads black). Throws PlatformError when the
    // size is negative or the picture would be larger than kMaxPicturePixels.
    void SetSize(int width, int height);
    // The same for a caller that writes every pixel next (a file decoder):
    // new pixels are left as they come, which spares clearing memory that a
    // recycled buffer has already been given.
    void SetSizeForOverwrite(int width, int height);

    // Row access for the fast paths of the pixel passes and the file codecs.
    // y must be inside the picture; a mutable row detaches shared pixels.
    const std::uint32_t* Row(int y) const { return data_ + static_cast<std::size_t>(y) * width_; }
    std::uint32_t* MutableRow(int y) { return MutableData() + static_cast<std::size_t>(y) * width_; }

    // True when both pictures use the same pixel memory (for tests of copy on write).
    bool SharesPixelsWith(const TBitmap& other) const { return buffer_ && buffer_ == other.buffer_; }

private:
    void Resize(int width, int height, bool clear);
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    std::uint32_t* MutableData()
    {
        if (!writable_) Detach();
        return data_;
    }
    void Detach();

    std::shared_ptr<PixelBuffer> buffer_;
    std::uint32_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Device;
    // False while the buffer may be shared with another picture; checked on
    // every write so that the shared case costs one predictable branch.
    mutable bool writable_ = true;
};

}  // namespace zorvel
