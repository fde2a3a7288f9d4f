/*
 * Serves each Take from the current block by moving a pointer under one mutex. When a request is
 * larger than what is left, a fresh block is mapped and the rest of the old block is abandoned.
 * Every mapping is unmapped only by the destructor.
 */
#include "formats/OutputArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace zorvel::formats {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kBlockBytes = std::size_t{64} << 20;

}  // namespace

OutputArena::~OutputArena()
{
    for (const Block& block : blocks_) munmap(block.mapping, block.mappedBytes);
}

std::uint8_t* OutputArena::Take(std::size_t bytes)
{
    // Rounds up to a multiple of 64 so that the next piece also starts aligned: a request for 100
    // bytes takes 128.
    bytes = (bytes + 63) & ~std::size_t{63};
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > left_) {
        if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
        // A request larger than a block gets a block of its own, rounded up to whole huge pages:
        // 65 MiB plus one byte maps 66 MiB.
        const std::size_t usable = bytes > kBlockBytes ? (bytes + kHugePage - 1) & ~(kHugePage - 1) : kBlockBytes;
        // One huge page more, so that the block can start on a huge page's boundary.
        const std::size_t mapped = usable + kHugePage;
        // Reserving first means push_back cannot throw once the mapping exists, so every mapping
        // ends up in blocks_ and is unmapped.
        blocks_.reserve(blocks_.size() + 1);
        void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) throw std::bad_alloc();
        blocks_.push_back({mapping, mapped});
        const auto start = (reinterpret_cast<std::uintptr_t>(mapping) + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
        next_ = reinterpret_cast<std::uint8_t*>(start);
        left_ = usable;
#ifdef MADV_HUGEPAGE
        madvise(next_, usable, MADV_HUGEPAGE);  // a hint: without it, 4 KiB pages
#endif
    }
    std::uint8_t* taken = next_;
    next_ += bytes;
    left_ -= bytes;
    return taken;
}

}  // namespace zorvel::formats
