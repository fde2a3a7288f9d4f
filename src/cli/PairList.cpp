/*
 * Works out the pairs of pictures a call asks for, with their result names, and turns the
 * pipeline's pairing errors into UsageError. SourcePairs takes the first source the command line
 * gives, in this order: pictures named on the command line, stereo files, a stereo folder, a pair
 * list from standard input or from a file, and otherwise two folders. It then places every result
 * in the output folder. PairsOf checks each result's format and layout before CheckOutputs, except
 * for --card, which bypasses all of this.
 */
#include "cli/PairList.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "formats/PictureFormats.h"
#include "picture_files/SourcePictures.h"
#include "pipeline/OutputCheck.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::cli {

namespace {

// Reads all of standard input.
std::string ReadStandardInput()
{
    std::string text;
    char buffer[65536];
    for (;;) {
        // Reads until read returns 0 at end of input, appending only the bytes each call returned.
        // A read interrupted by a signal (EINTR) is retried rather than treated as a failure.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0) return text;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw UsageError(std::string("cannot read the pair list from standard input: ") + std::strerror(errno));
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A call's pairs before their results are checked.
std::vector<PairNames> SourcePairs(const CommandLine& line, std::vector<Unpaired>* unpaired)
{
    std::vector<PairNames> pairs;
    if (!line.pictures.empty()) {
        const std::string& left = line.pictures[0];
        // With one picture, right stays empty, so the result is named by StereoOutputName. Two
        // pictures use PairOutputName instead. The last field records whether -o named the result.
        const std::string right = line.pictures.size() > 1 ? line.pictures[1] : "";
        std::string output = line.output;
        if (output.empty()) output = right.empty() ? StereoOutputName(left) : PairOutputName(left, right);
        pairs.push_back(PairNames{left, right, output, !line.output.empty()});
    } else if (!line.stereoFiles.empty()) {
        for (const std::string& name : line.stereoFiles) pairs.push_back(PairNames{name, "", StereoOutputName(name)});
    } else if (!line.stereoDir.empty()) {
        // The flag passed is whether any stereo layout other than None was given.
        pairs = pipeline::StereoFolderPairs(line.stereoDir, line.stereo.layout != formats::StereoLayout::None);
    } else if (line.pairsFile == "-") {
        pairs = pipeline::ParsePairList(ReadStandardInput(), "standard input");
        // An empty list read from standard input is refused here, naming the stream.
        if (pairs.empty()) throw UsageError("standard input lists no pairs");
        // Only the command line reads a picture from standard input: in a
        // list, - is a file of that name.
        for (PairNames& pair : pairs)
            for (std::string* name : {&pair.left, &pair.right})
                if (*name == kStandardStream) *name = std::string("./") + kStandardStream;
    } else if (!line.pairsFile.empty()) {
        pairs = pipeline::ReadPairListFile(line.pairsFile);
    } else {
        pairs = pipeline::FolderPairs(line.leftDir, line.rightDir, line.match == Match::Name, unpaired);
    }
    // The output folder is applied to the names from every source above.
    pipeline::PlaceResultsIn(pairs, line.outDir);
    return pairs;
}

}  // namespace

std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName)
{
    try {
        return pipeline::ParsePairList(text, listName);
    } catch (const pipeline::PairListError& error) {
        throw UsageError(error.what());
    }
}

std::vector<std::string> FolderPictures(const std::string& folder)
{
    try {
        return pipeline::FolderPictures(folder);
    } catch (const pipeline::PairListError& error) {
        throw UsageError(error.what());
    }
}

std::vector<PairNames> PairsOf(const CommandLine& line, std::vector<Unpaired>* unpaired)
{
    // A --card call yields its single pair at once: no output folder, no format checks, no
    // CheckOutputs.
    if (!line.card.empty()) return {PairNames{line.card, "", line.output}};
    try {
        std::vector<PairNames> pairs = SourcePairs(line, unpaired);
        // Every result's format comes from its extension; only -o - takes --format's.
        for (const PairNames& pair : pairs)
            if (!(pair.output == kStandardStream && line.output == kStandardStream) &&
                !formats::OutputFormatOfPath(pair.output))
                throw UsageError("cannot write \"" + pair.output + "\": a result's name must end in " +
                                 formats::OutputExtensionList());
        // And the format must hold what --output-layout asks for.
        for (const PairNames& pair : pairs) {
            // The first loop has already thrown for any result other than -o - whose extension has
            // no format. For example, a list line whose result is "-" without -o - fails there and
            // never reaches this lookup.
            const formats::OutputFormat* format = pair.output == kStandardStream && line.output == kStandardStream
                                                      ? line.results.standardOutput
                                                      : formats::OutputFormatOfPath(pair.output);
            const std::string problem =
                formats::LayoutProblem(line.results.layout, line.outputLayoutGiven, format->name);
            if (!problem.empty()) throw UsageError("cannot write \"" + pair.output + "\": " + problem);
        }
        // CheckOutputs runs only after every name has passed both format checks.
        pipeline::CheckOutputs(pairs);
        return pairs;
    } catch (const pipeline::PairListError& error) {
        throw UsageError(error.what());
    }
}

}  // namespace zorvel::cli
