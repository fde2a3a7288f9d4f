#include "cli/Shard.h"

#include <cerrno>
#include <cstdlib>

namespace zorvel::cli {

namespace {

// An environment variable that must hold a whole number.
long long Number(const Environment& environment, const char* name)
{
    const char* text = environment(name);
    if (!text) throw UsageError(std::string(name) + " is not set, but the other Slurm array variables are");
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno == ERANGE || value < 0 || value > 1000000000)
        throw UsageError(std::string(name) + " is not a whole number: '" + text + "'");
    return value;
}

}  // namespace

std::optional<Shard> ChooseShard(const CommandLine& line, const Environment& environment)
{
    if (line.shardIndex >= 0) return Shard{line.shardIndex, line.shardCount, "--shard"};

    if (environment("SLURM_ARRAY_TASK_ID")) {
        const long long id = Number(environment, "SLURM_ARRAY_TASK_ID");
        const long long min = Number(environment, "SLURM_ARRAY_TASK_MIN");
        const long long count = Number(environment, "SLURM_ARRAY_TASK_COUNT");
        const long long step = environment("SLURM_ARRAY_TASK_STEP") ? Number(environment, "SLURM_ARRAY_TASK_STEP") : 1;
        // Tasks numbered min, min + step, ...: anything else (--array=1,4,9)
        // has no position to shard by.
        if (step < 1 || id < min || (id - min) % step != 0 || (id - min) / step >= count || count < 1)
            throw UsageError("the Slurm array's task numbers are not evenly spaced (task " + std::to_string(id) +
                             ", first " + std::to_string(min) + ", " + std::to_string(count) +
                             " tasks): use --array=A-B or --shard K/N");
        if (line.shardCountOnly > 0 && line.shardCountOnly != count)
            throw UsageError("--shard-count " + std::to_string(line.shardCountOnly) + " but the Slurm array has " +
                             std::to_string(count) + " tasks");
        return Shard{static_cast<int>((id - min) / step), static_cast<int>(count), "SLURM_ARRAY_TASK_ID"};
    }

    if (const char* text = environment("JOB_COMPLETION_INDEX")) {
        if (line.shardCountOnly == 0)
            throw UsageError("JOB_COMPLETION_INDEX is set (a Kubernetes Indexed Job): give --shard-count N, "
                             "N being the job's completions");
        const long long index = Number(environment, "JOB_COMPLETION_INDEX");
        if (index >= line.shardCountOnly)
            throw UsageError(std::string("JOB_COMPLETION_INDEX ") + text + " is not below --shard-count " +
                             std::to_string(line.shardCountOnly));
        return Shard{static_cast<int>(index), line.shardCountOnly, "JOB_COMPLETION_INDEX"};
    }

    if (line.shardCountOnly > 0)
        throw UsageError("--shard-count needs JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) or a Slurm array task");
    return std::nullopt;
}

std::vector<PairNames> PairsOfShard(const std::vector<PairNames>& pairs, const Shard& shard)
{
    std::vector<PairNames> part;
    for (std::size_t i = static_cast<std::size_t>(shard.index); i < pairs.size(); i += static_cast<std::size_t>(shard.count))
        part.push_back(pairs[i]);
    return part;
}

}  // namespace zorvel::cli
