#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/PairList.h"

namespace zorvel::cli {

// This process's part of a batch: the pairs at positions index, index +
// count, ... of the list. `source` says where it came from, for the run's
// message: "--shard", "SLURM_ARRAY_TASK_ID" or "JOB_COMPLETION_INDEX".
struct Shard {
    int index = 0;
    int count = 1;
    std::string source;
};

// Reads an environment variable; null when it is not set.
using Environment = std::function<const char*(const char*)>;

// --shard K/N when given; else a Slurm array task (SLURM_ARRAY_TASK_ID,
// _MIN, _COUNT and _STEP), or a Kubernetes Indexed Job's
// JOB_COMPLETION_INDEX with --shard-count N; else none. Throws UsageError
// when those do not make one shard (an index out of range, an array with
// gaps, an index without a count).
std::optional<Shard> ChooseShard(const CommandLine& line, const Environment& environment);

// The pairs of the shard, in their order.
std::vector<PairNames> PairsOfShard(const std::vector<PairNames>& pairs, const Shard& shard);

}  // namespace zorvel::cli
