#pragma once

#include <atomic>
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

// The platform's raster picture. Reads outside the picture give
// kInvalidColor, writes outside it do nothing. A picture is copied only on
// request: Share() for a copy that shares the pixels until either side
// writes (copy on write), Clone() for one with pixels of its own.
class TBitmap {
public:
    TBitmap() = default;
    TBitmap(const TBitmap& other) = delete;
    TBitmap& operator=(const TBitmap& other) = delete;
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

    // A copy (size, format, pixels) that shares the pixel memory. The memory
    // is marked shared for good, so that the first write on either side, in
    // whatever thread, copies it first; nothing else of this picture changes,
    // and any number of threads may share one picture at once.
    TBitmap Share() const;
    // A copy with pixels of its own.
    TBitmap Clone() const;

    // Copy: this picture becomes a copy of source (size, format, pixels) that
    // shares its pixels until either side changes.
    void Assign(const TBitmap& source) { *this = source.Share(); }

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
        if (shared_ && shared_->load(std::memory_order_relaxed)) Detach();
        return data_;
    }
    // Gives this picture pixels of its own, a copy of the shared ones.
    void Detach();
    void Take(std::shared_ptr<PixelBuffer> buffer);

    std::shared_ptr<PixelBuffer> buffer_;
    std::uint32_t* data_ = nullptr;
    // The buffer's mark, set once a second picture has been given it: no
    // picture writes such a buffer in place. Its own memory, as data_ is.
    std::atomic<bool>* shared_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Device;
};

}  // namespace zorvel
