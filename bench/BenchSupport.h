#pragma once

// A small timing harness shared by the benchmarks: medians of repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace zorvel::bench {

struct Timing {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Runs body `repetitions` times (after `setup` each time, untimed) and
// returns seconds.
inline Timing Measure(int repetitions, const std::function<void()>& body,
                      const std::function<void()>& setup = [] {})
{
    std::vector<double> seconds;
    for (int i = 0; i < repetitions; ++i) {
        setup();
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return Timing{seconds[seconds.size() / 2], seconds.front(), seconds.back()};
}

inline void Print(const char* name, const Timing& t, double pixels, double reference)
{
    std::printf("%-44s %8.1f ms  (min %7.1f, max %7.1f)  %7.0f MP/s  %5.2f x memcpy\n", name, t.median * 1e3,
                t.min * 1e3, t.max * 1e3, pixels / t.median / 1e6, t.median / reference);
}

}  // namespace zorvel::bench
