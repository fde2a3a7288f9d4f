#pragma once

#include <vector>

#include "cli/CommandLine.h"
#include "cli/PairList.h"

namespace zorvel::cli {

// Makes the pairs, `jobs` at a time (a lone pair gets two threads when jobs
// allows), reporting each failed pair on standard error as
// "zorvel-cli: LEFT + RIGHT: reason" while the others go on. Returns the exit
// status: 0 when every pair was made, 1 when any failed.
// With line.report, each pair also adds its line to that file (Report.h).
int RunPairs(const std::vector<PairNames>& pairs, const CommandLine& line, int jobs, bool drawProgress);

// The processors this process may run on.
int CoreCount();

}  // namespace zorvel::cli
