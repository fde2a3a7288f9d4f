#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "pipeline/PairFolders.h"
#include "pipeline/PairJob.h"

namespace zorvel::studio {

// Where a batch finds its pairs, as zorvel-cli's --left-dir/--right-dir,
// --dir and --pairs do, and where their results go (--out-dir; empty:
// where zorvel-cli puts them).
struct BatchSource {
    enum class Kind { TwoFolders, StereoFolder, PairList };
    Kind kind = Kind::TwoFolders;
    std::string leftFolder;
    std::string rightFolder;
    bool byName = false;  // --match name
    std::string stereoFolder;
    std::string pairList;
    std::string outFolder;
};

// The pairs of the source with their results' names, checked as zorvel-cli
// checks them; throws pipeline::PairListError. Pictures that found no
// partner by name go to unpaired.
std::vector<pipeline::PairNames> BatchPairs(const BatchSource& source, const pipeline::PairJob& settings,
                                            std::vector<pipeline::Unpaired>& unpaired);

// The job of each pair: the settings, with --dx given as zorvel-cli takes it
// (an offset of the window's replaces a stereo file's own).
pipeline::PairJob BatchJob(const pipeline::PairJob& settings, const pipeline::PairNames& pair);

// The zorvel-cli call that makes the same results, from "zorvel-cli" on.
std::vector<std::string> BatchArguments(const BatchSource& source, const pipeline::PairJob& settings);

// What became of one pair.
struct BatchResult {
    pipeline::PairNames pair;
    pipeline::PairOutcome::Status status = pipeline::PairOutcome::Status::Made;
    std::string reason;
};

// Makes the pairs one after another until cancel is set; the pair being made
// then is left unwritten (its old result, if any, stays) and the rest are
// not started. progress counts in thousandths of a pair.
std::vector<BatchResult> RunBatch(const std::vector<pipeline::PairNames>& pairs, const pipeline::PairJob& settings,
                                  const pipeline::RowProgress& progress, const std::atomic<bool>& cancel);

}  // namespace zorvel::studio
