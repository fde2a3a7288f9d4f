#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <thread>

#include <sched.h>

#include "cli/PairRun.h"
#include "cli/Progress.h"

namespace zorvel::cli {

int CoreCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int RunPairs(const std::vector<PairNames>& pairs, const RecipeSettings& recipe, int jobs, bool drawProgress)
{
    const int count = static_cast<int>(pairs.size());
    const int runners = std::max(1, std::min(jobs, count));
    // Two threads for a pair only when there are cores for them: several
    // pairs side by side keep the cores busier than one pair on two.
    const int threadsPerPair = jobs >= 2 * runners ? 2 : 1;
    ProgressLine progress(drawProgress, count, runners);
    std::atomic<int> next{0};
    std::atomic<int> failed{0};

    const auto runner = [&](int slot) {
        for (int i; (i = next++) < count;) {
            const PairNames& pair = pairs[static_cast<std::size_t>(i)];
            std::string reason;
            try {
                MakeAnaglyph(pair, recipe, threadsPerPair, progress, slot);
            } catch (const std::bad_alloc&) {
                reason = "not enough memory";
            } catch (const std::exception& error) {
                reason = error.what();
            }
            progress.PairFinished(slot, !reason.empty());
            if (!reason.empty()) {
                ++failed;
                progress.Print("zorvel-cli: " + pair.left + " + " + pair.right + ": " + reason);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int slot = 1; slot < runners; ++slot) helpers.emplace_back(runner, slot);
    runner(0);
    for (std::thread& helper : helpers) helper.join();
    progress.Clear();
    return failed > 0 ? 1 : 0;
}

}  // namespace zorvel::cli
