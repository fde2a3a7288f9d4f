#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>

namespace zorvel::cli {

namespace {

constexpr std::chrono::milliseconds kDrawInterval{50};
constexpr int kBarCells = 24;
constexpr int kSlotsShown = 3;

std::int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressLine::ProgressLine(bool draw, int pairs, int slots)
    : draw_(draw), pairs_(pairs > 0 ? pairs : 1), slots_(static_cast<std::size_t>(slots > 0 ? slots : 1))
{
}

void ProgressLine::RowsMade(int slot, int done, int rows)
{
    Slot& s = slots_[static_cast<std::size_t>(slot)];
    s.done = done;
    s.rows = rows > 0 ? rows : 1;
    MaybeDraw();
}

void ProgressLine::PairFinished(int slot, bool failed)
{
    slots_[static_cast<std::size_t>(slot)].rows = 0;
    if (failed) ++pairsFailed_;
    ++pairsDone_;
    MaybeDraw();
}

void ProgressLine::Print(const std::string& line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    EraseLocked();
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void ProgressLine::Clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    EraseLocked();
}

void ProgressLine::MaybeDraw()
{
    if (!draw_) return;
    std::int64_t due = nextDraw_.load(std::memory_order_relaxed);
    const std::int64_t now = Now();
    if (now < due) return;
    // One thread draws; the others go on with their rows.
    if (!nextDraw_.compare_exchange_strong(due, now + std::chrono::nanoseconds(kDrawInterval).count())) return;
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) DrawLocked();
}

void ProgressLine::DrawLocked()
{
    const int done = pairsDone_.load();
    double fraction = done;
    std::string rows;
    int shown = 0;
    for (const Slot& s : slots_) {
        const int total = s.rows.load();
        if (total == 0) continue;
        const int at = std::min(s.done.load(), total);
        fraction += static_cast<double>(at) / total;
        if (shown++ < kSlotsShown) rows += "  rows " + std::to_string(at) + "/" + std::to_string(total);
    }
    fraction /= pairs_;
    const int filled = static_cast<int>(fraction * kBarCells);
    std::string bar(static_cast<std::size_t>(kBarCells), '.');
    bar.replace(0, static_cast<std::size_t>(std::min(filled, kBarCells)), static_cast<std::size_t>(std::min(filled, kBarCells)), '#');
    const int failed = pairsFailed_.load();
    const std::string failures = failed > 0 ? " (" + std::to_string(failed) + " failed)" : "";
    std::fprintf(stderr, "\r[%s] %d/%d pairs%s%s\033[K", bar.c_str(), done, pairs_, failures.c_str(), rows.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::EraseLocked()
{
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
}

}  // namespace zorvel::cli
