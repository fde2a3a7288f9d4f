#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "cli/CommandLine.h"
#include "cli/PairList.h"
#include "pipeline/Bands.h"

namespace zorvel::cli {

// The bands the pipeline makes a pair by, and what a side may hold.
using pipeline::BandShape;
using pipeline::BandShapeOf;
using pipeline::kMaxBandBytes;
using pipeline::kMaxBandColumns;
using pipeline::kSideHeldMemory;

// The most a pair made by bands takes, for pictures of any shape within the
// pixel limit: two sides' held memory, the bands and the readers' buffers.
inline constexpr std::int64_t kMaxPairMemory = std::int64_t{1500} * 1000 * 1000;

// What a pair made by bands takes: width x height pictures whose readers
// hold leftHeld and rightHeld bytes for the whole picture.
std::int64_t BandRunMemory(int width, int height, std::int64_t leftHeld, std::int64_t rightHeld);

// What an aligned pair takes at most: counted as if both pictures were held
// whole, with the alignment's work and the bands of the result (the run
// holds less: the pictures' brightness and the rows the turn needs).
std::int64_t AlignedRunMemory(std::int64_t leftPixels, std::int64_t rightPixels, std::int64_t mostHeld);

// What a card's scan takes: its overview, the two photographs cut out of
// it, their alignment and the bands of the result.
std::int64_t CardRunMemory(std::int64_t scanPixels, std::int64_t held);

// The memory one pair of the call is expected to take, from the pictures'
// headers (nothing large is read). A picture that cannot be read counts as
// small: its pair fails before taking much.
std::int64_t PairMemoryNeed(const PairNames& pair, const CommandLine& line);

// The memory pairs made side by side (-j) may take between them: half the
// machine's memory, less when the process's address space or data is limited.
std::int64_t MachineMemoryBudget();

// Memory shared by the pairs made at once: a pair takes its share before it
// reads anything large and gives it back when done, so that several large
// pairs side by side cannot exhaust the machine.
class MemoryBudget {
public:
    explicit MemoryBudget(std::int64_t total) : total_(total) {}
    // Waits until bytes fit beside what the other pairs hold; a pair that
    // needs more than the whole budget waits until it is alone.
    void Take(std::int64_t bytes);
    void Give(std::int64_t bytes);
    std::int64_t Total() const { return total_; }
    // The most taken at once so far.
    std::int64_t Peak() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    const std::int64_t total_;
    std::int64_t taken_ = 0;
    std::int64_t peak_ = 0;
};

}  // namespace zorvel::cli
