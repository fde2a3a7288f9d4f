#include "cli/Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <utility>

#include <sched.h>

#include "cli/PairMemory.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "pipeline/PairJob.h"

namespace zorvel::cli {

int CoreCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

using pipeline::AlignedFacts;

std::string CornersJson(const cards::PhotoCorners& corners)
{
    std::string json = "[";
    for (std::size_t i = 0; i < corners.size(); ++i) {
        char point[64];
        std::snprintf(point, sizeof point, "%s[%.1f,%.1f]", i ? "," : "", corners[i].x, corners[i].y);
        json += point;
    }
    return json + "]";
}

// The report fields of an aligned pair or a card.
void AddFacts(ReportLine& line, const AlignedFacts& facts, const AlignSettings& settings)
{
    if (facts.card) {
        line.Add("card_tilt_deg", facts.card->tiltDegrees, 3);
        line.AddJson("left_photo", CornersJson(facts.card->left));
        line.AddJson("right_photo", CornersJson(facts.card->right));
    }
    if (!facts.aligned) {
        line.Add("aligned", "no");
        if (!facts.noFitReason.empty()) line.Add("align_reason", facts.noFitReason);
        return;
    }
    line.Add("dy_px", facts.dyPx, 2);
    line.Add("rotation_deg", facts.alignment.RotationDegrees(), 3);
    line.Add("scale", facts.alignment.Scale(), 5);
    line.Add("matches", static_cast<long long>(facts.alignment.matches));
    line.Add("residual_dy_rms_px", facts.alignment.residualDyRmsPx, 3);
    line.Add("matches_found", static_cast<long long>(facts.alignment.matchesFound));
    line.Add("held_out_matches", static_cast<long long>(facts.alignment.heldOutMatches));
    line.Add("held_out_dy_before_px", facts.alignment.heldOutDyBeforePx, 3);
    line.Add("held_out_dy_px", facts.alignment.heldOutDyPx, 3);
    if (settings.perspective) {
        line.Add("perspective", facts.alignment.perspective ? "yes" : "no");
        if (facts.alignment.perspectiveTried) {
            line.Add("held_out_p90_similarity_px", facts.alignment.heldOutSimilarityP90Px, 3);
            line.Add("held_out_p90_perspective_px", facts.alignment.heldOutPerspectiveP90Px, 3);
        }
    }
    if (settings.windowAuto) {
        line.Add("window_shift_px", facts.windowShiftPx, 1);
        line.Add("disparity_near_pct", facts.disparityNearPct, 2);
        line.Add("disparity_far_pct", facts.disparityFarPct, 2);
        line.Add("disparity_range_pct", facts.disparityFarPct - facts.disparityNearPct, 2);
    }
}

// The job of one pair, with the call's settings.
pipeline::PairJob JobOf(const PairNames& pair, const CommandLine& line, int threads)
{
    pipeline::PairJob job;
    job.pair = pair;
    job.card = !line.card.empty();
    job.cardBoxes = line.cardBoxes;
    job.recipe = line.recipe;
    job.align = line.align;
    job.stereo = line.stereo;
    job.results = line.results;
    job.threads = threads;
    return job;
}

// Makes one pair once the memory it needs is free beside the other pairs
// made at once, its rows shown on the progress line's slot.
pipeline::PairOutcome MakePair(const PairNames& pair, const CommandLine& line, int threads, ProgressLine& progress,
                               int slot, MemoryBudget& budget)
{
    const std::int64_t need = PairMemoryNeed(pair, line);
    budget.Take(need);
    struct Share {
        MemoryBudget& budget;
        const std::int64_t bytes;
        ~Share() { budget.Give(bytes); }
    } share{budget, need};
    pipeline::PairJob job = JobOf(pair, line, threads);
    job.progress = [&progress, slot](int done, int total) { progress.RowsMade(slot, done, total); };
    return pipeline::MakePair(job);
}

}  // namespace

int RunPairs(const std::vector<PairNames>& pairs, const CommandLine& line, int jobs, bool drawProgress,
             MadeRecord* made, BatchSummary* summary)
{
    const int count = static_cast<int>(pairs.size());
    const int runners = std::max(1, std::min(jobs, count));
    // Two threads for a pair only when there are cores for them: several
    // pairs side by side keep the cores busier than one pair on two.
    const int threadsPerPair = jobs >= 2 * runners ? 2 : 1;
    ProgressLine progress(drawProgress, count, runners);
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::atomic<int> madeCount{0};
    std::atomic<int> skipped{0};
    std::atomic<int> unreported{0};
    MemoryBudget budget(MachineMemoryBudget());

    const auto runner = [&](int slot) {
        for (int i; (i = next++) < count;) {
            const PairNames& pair = pairs[static_cast<std::size_t>(i)];
            const std::string name = line.card.empty() ? pair.Names() : pair.left;
            const auto start = std::chrono::steady_clock::now();
            std::string reason;
            std::optional<AlignedFacts> facts;
            bool skip = false;
            try {
                skip = made && made->IsComplete(pair);
                if (!skip) {
                    pipeline::PairOutcome outcome = MakePair(pair, line, threadsPerPair, progress, slot, budget);
                    if (outcome.status == pipeline::PairOutcome::Status::Made)
                        facts = std::move(outcome.facts);
                    else
                        reason = outcome.status == pipeline::PairOutcome::Status::Failed ? outcome.reason
                                                                                           : "cancelled";
                }
                if (!skip && made && reason.empty()) made->Add(pair);
            } catch (const std::exception&) {
                reason = pipeline::FailureReason(std::current_exception());
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            progress.PairFinished(slot, !reason.empty());
            if (facts)
                for (const std::string& warning : facts->warnings)
                    progress.Print("zorvel-cli: " + name + ": warning: " + warning);
            if (!reason.empty()) {
                ++failed;
                progress.Print("zorvel-cli: " + name + ": " + reason);
            } else {
                ++(skip ? skipped : madeCount);
            }
            if (line.report.empty()) continue;
            ReportLine report;
            if (!line.card.empty()) {
                report.Add("scan", pair.left);
            } else if (pair.OneFile()) {
                report.Add("file", pair.left);
            } else {
                report.Add("left", pair.left);
                report.Add("right", pair.right);
            }
            report.Add("output", pair.output);
            report.Add("status", !reason.empty() ? "failed" : skip ? "skipped" : "ok");
            if (!reason.empty()) report.Add("reason", reason);
            report.Add("seconds", seconds, 3);
            if (facts) AddFacts(report, *facts, line.align);
            try {
                AppendReportLine(line.report, report.Text());
            } catch (const std::exception& error) {
                ++unreported;
                progress.Print(std::string("zorvel-cli: ") + error.what());
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int slot = 1; slot < runners; ++slot) helpers.emplace_back(runner, slot);
    runner(0);
    for (std::thread& helper : helpers) helper.join();
    progress.Clear();
    if (summary) *summary = BatchSummary{madeCount, failed, skipped, unreported};
    return failed > 0 || unreported > 0 ? 1 : 0;
}

}  // namespace zorvel::cli
