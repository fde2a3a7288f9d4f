#include "Bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include <sys/mman.h>

#include "Error.h"

namespace zorvel {

namespace {

// Buffers from 2 MiB up come straight from mmap with the advice to back them
// with huge pages: the first touch of fresh memory is then many times faster.
constexpr std::size_t kLargeBufferBytes = std::size_t{2} << 20;

}  // namespace

// Pixel memory of one or more pictures. New memory reads as zero (black).
class PixelBuffer {
public:
    explicit PixelBuffer(std::size_t pixels) : bytes_(pixels * sizeof(std::uint32_t))
    {
        if (bytes_ == 0) return;
        if (bytes_ >= kLargeBufferBytes) {
            void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            madvise(p, bytes_, MADV_HUGEPAGE);  // advice only: ignored where unsupported
#endif
            data_ = static_cast<std::uint32_t*>(p);
            mapped_ = true;
        } else {
            data_ = static_cast<std::uint32_t*>(std::calloc(pixels, sizeof(std::uint32_t)));
            if (!data_) throw std::bad_alloc();
        }
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer()
    {
        if (mapped_)
            munmap(data_, bytes_);
        else
            std::free(data_);
    }

    std::uint32_t* Data() const { return data_; }
    std::size_t Bytes() const { return bytes_; }

private:
    std::size_t bytes_ = 0;
    std::uint32_t* data_ = nullptr;
    bool mapped_ = false;
};

TBitmap::TBitmap(const TBitmap& other)
    : buffer_(other.buffer_), data_(other.data_), width_(other.width_), height_(other.height_),
      format_(other.format_), writable_(!other.buffer_)
{
    if (buffer_) other.writable_ = false;
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this == &other) return *this;
    buffer_ = other.buffer_;
    data_ = other.data_;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    writable_ = !buffer_;
    if (buffer_) other.writable_ = false;
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : buffer_(std::move(other.buffer_)), data_(other.data_), width_(other.width_),
      height_(other.height_), format_(other.format_), writable_(other.writable_)
{
    other.data_ = nullptr;
    other.width_ = other.height_ = 0;
    other.writable_ = true;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this == &other) return *this;
    buffer_ = std::move(other.buffer_);
    data_ = other.data_;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    writable_ = other.writable_;
    other.data_ = nullptr;
    other.width_ = other.height_ = 0;
    other.writable_ = true;
    return *this;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw PlatformError("Invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
    if (width == width_ && height == height_) return;
    const std::int64_t pixels = std::int64_t{width} * height;
    if (pixels > kMaxPicturePixels)
        throw PlatformError("Picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels (at most " + std::to_string(kMaxPicturePixels) + ")");
    // Reuse our own buffer when it has exactly the bytes needed; otherwise
    // take fresh memory (the old pixels are not relied upon, so a shared
    // buffer is never copied here).
    const bool reusable = buffer_ && buffer_.use_count() == 1 &&
                          buffer_->Bytes() == static_cast<std::size_t>(pixels) * sizeof(std::uint32_t);
    if (!reusable) {
        buffer_ = pixels > 0 ? std::make_shared<PixelBuffer>(static_cast<std::size_t>(pixels)) : nullptr;
        data_ = buffer_ ? buffer_->Data() : nullptr;
    }
    writable_ = true;
    width_ = width;
    height_ = height;
}

void TBitmap::Detach()
{
    if (buffer_ && buffer_.use_count() > 1) {
        auto copy = std::make_shared<PixelBuffer>(static_cast<std::size_t>(width_) * height_);
        std::memcpy(copy->Data(), data_, copy->Bytes());
        buffer_ = std::move(copy);
        data_ = buffer_->Data();
    }
    writable_ = true;
}

}  // namespace zorvel
