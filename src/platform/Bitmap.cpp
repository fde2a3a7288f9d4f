#include "Bitmap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "Error.h"

namespace zorvel {

namespace {

// Buffers from 2 MiB up come straight from mmap with the advice to back them
// with huge pages: the first touch of fresh memory is then many times faster.
constexpr std::size_t kLargeBufferBytes = std::size_t{2} << 20;

// Large buffers of pictures that are gone, kept for the next picture of the
// same size: memory written once is many times faster to write again than
// fresh memory is to write the first time, and a session of loads, filters
// and joins, or a batch, asks again and again for pictures of one size.
//
// The pool is shared by the accessor below and by every large buffer, so it
// lives until the last of them is gone: pictures held by statics (the
// window's workspace) may be destroyed after the accessor's own static at
// exit, in whatever order, and still hand their memory back to a live pool.
class BufferPool {
public:
    static std::shared_ptr<BufferPool> Instance()
    {
        static const std::shared_ptr<BufferPool> pool(new BufferPool);
        return pool;
    }

    // A kept buffer of exactly `bytes`, or nullptr.
    void* Take(std::size_t bytes)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (it->bytes != bytes) continue;
            void* p = it->data;
            keptBytes_ -= bytes;
            kept_.erase(it);
            return p;
        }
        return nullptr;
    }

    // Keeps a buffer, or gives it back to the system when the pool is full
    // (the oldest buffers go first).
    void Give(void* data, std::size_t bytes)
    {
        std::vector<Kept> release;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (bytes > kMaxKeptBytes) {
                release.push_back({data, bytes});
            } else {
                kept_.push_back({data, bytes});
                keptBytes_ += bytes;
                while (keptBytes_ > kMaxKeptBytes || kept_.size() > kMaxKeptBuffers) {
                    release.push_back(kept_.front());
                    keptBytes_ -= kept_.front().bytes;
                    kept_.erase(kept_.begin());
                }
            }
        }
        for (const Kept& k : release) munmap(k.data, k.bytes);
    }

    void ReleaseAll()
    {
        std::vector<Kept> release;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            release.swap(kept_);
            keptBytes_ = 0;
        }
        for (const Kept& k : release) munmap(k.data, k.bytes);
    }

    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    ~BufferPool()
    {
        for (const Kept& k : kept_) munmap(k.data, k.bytes);
    }

private:
    BufferPool() = default;

    struct Kept {
        void* data;
        std::size_t bytes;
    };
    // Enough for the five pictures of the window at 24 megapixels, bounded
    // so that a session never holds more than that in idle buffers.
    static constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 20;
    static constexpr std::size_t kMaxKeptBuffers = 6;

    std::mutex mutex_;
    std::vector<Kept> kept_;
    std::size_t keptBytes_ = 0;
};

}  // namespace

void ReleaseIdlePictureMemory() { BufferPool::Instance()->ReleaseAll(); }

// Pixel memory of one or more pictures. New memory reads as zero (black)
// unless the caller asks for it as it comes.
class PixelBuffer {
public:
    PixelBuffer(std::size_t pixels, bool clear) : bytes_(pixels * sizeof(std::uint32_t))
    {
        if (bytes_ == 0) return;
        if (bytes_ >= kLargeBufferBytes) {
            pool_ = BufferPool::Instance();
            if (void* kept = pool_->Take(bytes_)) {
                data_ = static_cast<std::uint32_t*>(kept);
                if (clear) std::memset(data_, 0, bytes_);
                return;
            }
            void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
            madvise(p, bytes_, MADV_HUGEPAGE);  // advice only: ignored where unsupported
#endif
            data_ = static_cast<std::uint32_t*>(p);  // fresh mapped memory reads as zero
        } else {
            data_ = static_cast<std::uint32_t*>(std::calloc(pixels, sizeof(std::uint32_t)));
            if (!data_) throw std::bad_alloc();
        }
    }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    ~PixelBuffer()
    {
        if (pool_)
            pool_->Give(data_, bytes_);
        else
            std::free(data_);
    }

    std::uint32_t* Data() const { return data_; }
    std::size_t Bytes() const { return bytes_; }
    std::atomic<bool>* Shared() { return &shared_; }

private:
    // Set by TBitmap::Share, never cleared.
    std::atomic<bool> shared_{false};
    std::size_t bytes_ = 0;
    std::uint32_t* data_ = nullptr;
    // Set for mapped memory, which goes back to this pool.
    std::shared_ptr<BufferPool> pool_;
};

TBitmap::TBitmap(TBitmap&& other) noexcept
    : buffer_(std::move(other.buffer_)), data_(other.data_), shared_(other.shared_), width_(other.width_),
      height_(other.height_), format_(other.format_)
{
    other.data_ = nullptr;
    other.shared_ = nullptr;
    other.width_ = other.height_ = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept
{
    if (this == &other) return *this;
    buffer_ = std::move(other.buffer_);
    data_ = other.data_;
    shared_ = other.shared_;
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    other.data_ = nullptr;
    other.shared_ = nullptr;
    other.width_ = other.height_ = 0;
    return *this;
}

TBitmap TBitmap::Share() const
{
    TBitmap copy;
    copy.buffer_ = buffer_;
    copy.data_ = data_;
    copy.shared_ = shared_;
    copy.width_ = width_;
    copy.height_ = height_;
    copy.format_ = format_;
    if (shared_) shared_->store(true, std::memory_order_relaxed);
    return copy;
}

TBitmap TBitmap::Clone() const
{
    TBitmap copy;
    copy.format_ = format_;
    copy.width_ = width_;
    copy.height_ = height_;
    if (buffer_) {
        copy.Take(std::make_shared<PixelBuffer>(static_cast<std::size_t>(width_) * height_, false));
        std::memcpy(copy.data_, data_, copy.buffer_->Bytes());
    }
    return copy;
}

void TBitmap::Take(std::shared_ptr<PixelBuffer> buffer)
{
    buffer_ = std::move(buffer);
    data_ = buffer_ ? buffer_->Data() : nullptr;
    shared_ = buffer_ ? buffer_->Shared() : nullptr;
}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) { Resize(width, height, true); }

void TBitmap::SetSizeForOverwrite(int width, int height) { Resize(width, height, false); }

void TBitmap::Resize(int width, int height, bool clear)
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
    const bool reusable = buffer_ && !shared_->load(std::memory_order_relaxed) &&
                          buffer_->Bytes() == static_cast<std::size_t>(pixels) * sizeof(std::uint32_t);
    if (!reusable)
        Take(pixels > 0 ? std::make_shared<PixelBuffer>(static_cast<std::size_t>(pixels), clear) : nullptr);
    width_ = width;
    height_ = height;
}

void TBitmap::Detach()
{
    auto copy = std::make_shared<PixelBuffer>(static_cast<std::size_t>(width_) * height_, false);
    std::memcpy(copy->Data(), data_, copy->Bytes());
    Take(std::move(copy));
}

}  // namespace zorvel
