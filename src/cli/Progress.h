#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zorvel::cli {

// The progress line on standard error (pairs done, and the rows of the pairs
// being made), redrawn at most 20 times a second; and the one way lines are
// printed while pairs are made, so that they never cut through it. Draws
// nothing when it is off (not a terminal, or --quiet). Safe from any thread.
class ProgressLine {
public:
    ProgressLine(bool draw, int pairs, int slots);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The pair on a slot (0 <= slot < slots) has made `done` of its `rows`
    // rows (pipeline::RowProgress).
    void RowsMade(int slot, int done, int rows);
    void PairFinished(int slot, bool failed);

    // Prints a line of its own (with its newline) on standard error.
    void Print(const std::string& line);
    // Removes the progress line.
    void Clear();

private:
    struct Slot {
        std::atomic<int> done{0};
        std::atomic<int> rows{0};  // 0: no pair on the slot
    };

    void MaybeDraw();
    void DrawLocked();
    void EraseLocked();

    const bool draw_;
    const int pairs_;
    std::vector<Slot> slots_;
    std::atomic<int> pairsDone_{0};
    std::atomic<int> pairsFailed_{0};
    std::atomic<std::int64_t> nextDraw_{0};  // steady clock, nanoseconds
    std::mutex mutex_;
    bool shown_ = false;
};

}  // namespace zorvel::cli
