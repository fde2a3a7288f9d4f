#pragma once

#include <vector>

#include "cli/CommandLine.h"
#include "cli/PairList.h"
#include "cli/RunRecord.h"

namespace zorvel::cli {

// Makes the pairs, `jobs` at a time (a lone pair gets two threads when jobs
// allows), reporting each failed pair on standard error as
// "zorvel-cli: LEFT + RIGHT: reason" while the others go on. Returns the exit
// status: 0 when every pair was made, 1 when any failed or a report line
// could not be written.
// With line.report, each pair also adds its line to that file (Report.h); a
// line that cannot be written is counted apart, the pair keeps its status.
// With a made record (--skip-existing), pairs it knows as complete are
// skipped, and the pairs made are noted in it.
struct BatchSummary {
    int made = 0;
    int failed = 0;
    int skipped = 0;
    int unreported = 0;  // report lines not written
};
int RunPairs(const std::vector<PairNames>& pairs, const CommandLine& line, int jobs, bool drawProgress,
             MadeRecord* made = nullptr, BatchSummary* summary = nullptr);

// The processors this process may run on.
int CoreCount();

}  // namespace zorvel::cli
