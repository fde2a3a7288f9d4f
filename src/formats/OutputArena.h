#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zorvel::formats {

// Memory for a writer's large pieces that live until its file is written
// (compressed bands, copies of rows): taken from blocks of at least 64 MiB
// that are mapped at once and asked to use 2 MiB pages. The first write to
// each fresh 4 KiB page traps into the kernel; on a virtual machine, 48 MiB
// of them took about 200 ms of processor time, ten times the 2 MiB pages'.
// Nothing is given back before the arena ends. Several threads may take at
// once.
class OutputArena {
public:
    OutputArena() = default;
    OutputArena(const OutputArena&) = delete;
    OutputArena& operator=(const OutputArena&) = delete;
    ~OutputArena();

    // Bytes aligned to 64, uninitialised; throws std::bad_alloc.
    std::uint8_t* Take(std::size_t bytes);

private:
    struct Block {
        void* mapping;
        std::size_t mappedBytes;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::uint8_t* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace zorvel::formats
