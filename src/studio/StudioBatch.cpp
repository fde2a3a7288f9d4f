/*
 * Turns a batch source into its list of pairs, the job for each pair, the matching zorvel-cli
 * argument list, and runs the jobs in order. BatchPairs collects the pairs by source kind and
 * places the results in the output folder. It rejects any result name without a known output
 * extension before CheckOutputs runs. BatchJob is used both by RunBatch and by BatchArguments, so
 * the command line carries the same settings as the jobs. RunBatch reports progress on one scale
 * spanning all the pairs.
 */
#include "studio/StudioBatch.h"

#include "formats/PictureFormats.h"
#include "pipeline/CliCommand.h"
#include "pipeline/OutputCheck.h"

namespace zorvel::studio {

std::vector<pipeline::PairNames> BatchPairs(const BatchSource& source, const pipeline::PairJob& settings,
                                            std::vector<pipeline::Unpaired>& unpaired)
{
    std::vector<pipeline::PairNames> pairs;
    switch (source.kind) {
    case BatchSource::Kind::TwoFolders:
        pairs = pipeline::FolderPairs(source.leftFolder, source.rightFolder, source.byName, &unpaired);
        break;
    case BatchSource::Kind::StereoFolder:
        pairs = pipeline::StereoFolderPairs(source.stereoFolder,
                                            settings.stereo.layout != formats::StereoLayout::None);
        break;
    case BatchSource::Kind::PairList: pairs = pipeline::ReadPairListFile(source.pairList); break;
    }
    // The results are placed in the output folder before the checks, so the names checked are the
    // ones that will be written.
    pipeline::PlaceResultsIn(pairs, source.outFolder);
    for (const pipeline::PairNames& pair : pairs)
        if (!formats::OutputFormatOfPath(pair.output))
            throw pipeline::PairListError("cannot write \"" + pair.output + "\": a result's name must end in " +
                                          formats::OutputExtensionList());
    pipeline::CheckOutputs(pairs);
    return pairs;
}

pipeline::PairJob BatchJob(const pipeline::PairJob& settings, const pipeline::PairNames& pair)
{
    pipeline::PairJob job = settings;
    job.pair = pair;
    job.card = false;
    job.threads = 2;  // the two pictures read side by side, as zorvel-cli does with cores to spare
    // A nonzero window offset counts as a given --dx. For example, recipe dx 3 with dxGiven false
    // gives true.
    job.stereo.dxGiven = settings.stereo.dxGiven || settings.recipe.dx != 0;
    return job;
}

std::vector<std::string> BatchArguments(const BatchSource& source, const pipeline::PairJob& settings)
{
    std::vector<std::string> args{"zorvel-cli"};
    switch (source.kind) {
    case BatchSource::Kind::TwoFolders:
        args.insert(args.end(), {"--left-dir", source.leftFolder, "--right-dir", source.rightFolder});
        if (source.byName) args.insert(args.end(), {"--match", "name"});
        break;
    case BatchSource::Kind::StereoFolder: args.insert(args.end(), {"--dir", source.stereoFolder}); break;
    case BatchSource::Kind::PairList: args.insert(args.end(), {"--pairs", source.pairList}); break;
    }
    if (!source.outFolder.empty()) args.insert(args.end(), {"--out-dir", source.outFolder});
    // An empty pair is passed because only the settings part of the job turns into options.
    const std::vector<std::string> options = pipeline::CliSettingArguments(BatchJob(settings, {}));
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

std::vector<BatchResult> RunBatch(const std::vector<pipeline::PairNames>& pairs, const pipeline::PairJob& settings,
                                  const pipeline::RowProgress& progress, const std::atomic<bool>& cancel)
{
    // Each pair spans 1000 steps. With 3 pairs the total is 3000, and row 50 of 200 in the second
    // pair reports 1000 + 50 * 1000 / 200 = 1250.
    constexpr int kSteps = 1000;
    const int total = static_cast<int>(pairs.size()) * kSteps;
    std::vector<BatchResult> results;
    // Cancel is checked before each pair, so results hold only the pairs that were started.
    for (std::size_t i = 0; i < pairs.size() && !cancel; ++i) {
        const int before = static_cast<int>(i) * kSteps;
        pipeline::PairJob job = BatchJob(settings, pairs[i]);
        job.cancel = &cancel;
        job.progress = [&progress, before, total](int done, int rows) {
            if (progress && rows > 0)
                progress(before + static_cast<int>(static_cast<long long>(done) * kSteps / rows), total);
        };
        const pipeline::PairOutcome outcome = pipeline::MakePair(job);
        results.push_back(BatchResult{pairs[i], outcome.status, outcome.reason});
        // The pair's share is reported as complete whatever its outcome.
        if (progress) progress(before + kSteps, total);
    }
    return results;
}

}  // namespace zorvel::studio
