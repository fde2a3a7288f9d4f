// zorvel-cli: the window's quick creation of red + cyan pictures, for one
// pair or a batch, from the command line.

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/Evaluation.h"
#include "cli/PairList.h"
#include "cli/Report.h"
#include "cli/RunRecord.h"
#include "cli/Shard.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

int main(int argc, char** argv)
{
    using namespace zorvel::cli;
    // First, before any thread starts: Ctrl+C and kill take no temporary file along.
    zorvel::RemoveTemporaryFilesOnInterrupt();
    // A reader that goes away (-o - | head) fails the write with "Broken
    // pipe", reported like any other failed write, instead of ending the
    // process silently.
    std::signal(SIGPIPE, SIG_IGN);
    // Folder lists are sorted by the user's collation; messages stay as they are.
    std::setlocale(LC_COLLATE, "");
    std::setlocale(LC_CTYPE, "");
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const CommandLine line = ParseCommandLine(arguments);
        if (line.command == Command::Evaluate) {
            const EvaluateCall call = EvaluateCallOf(line);
            const std::string report =
                EvaluationReport(call, call.jobs > 0 ? call.jobs : CoreCount(), isatty(STDERR_FILENO));
            // A report its reader never got (a closed pipe) is a failure, not a silent success.
            if (std::fputs(report.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
                throw zorvel::PlatformError(std::string("Cannot write to standard output. ") + std::strerror(errno));
            return 0;
        }
        if (line.command == Command::Help) {
            std::fputs((HelpText() + EvaluateHelpText()).c_str(), stdout);
            return 0;
        }
        if (line.command == Command::Version) {
            std::puts("zorvel-cli " ZORVEL_VERSION);
            return 0;
        }
        // A picture's bytes would only garble the terminal.
        if (line.output == kStandardStream && isatty(STDOUT_FILENO))
            throw UsageError("-o - writes the picture to standard output, which is a terminal: redirect it to a file or a pipe");
        const std::string pairWarning = StereoPairWarning(line);
        if (!pairWarning.empty()) std::fprintf(stderr, "zorvel-cli: warning: %s\n", pairWarning.c_str());
        const auto started = std::chrono::steady_clock::now();
        std::vector<Unpaired> unpaired;
        std::vector<PairNames> pairs = PairsOf(line, &unpaired);
        if (!line.outDir.empty()) {
            std::error_code error;
            std::filesystem::create_directories(line.outDir, error);
            if (error || !std::filesystem::is_directory(line.outDir))
                throw UsageError("cannot make the folder --out-dir \"" + line.outDir + "\": " +
                                 (error ? error.message() : std::string("a file of that name is in the way")));
        }
        const std::optional<Shard> shard = ChooseShard(line, [](const char* name) { return std::getenv(name); });
        if (shard) {
            const std::size_t all = pairs.size();
            pairs = PairsOfShard(pairs, *shard);
            if (!line.quiet)
                std::fprintf(stderr, "zorvel-cli: shard %d/%d (from %s): %zu of %zu pairs\n", shard->index,
                             shard->count, shard->source.c_str(), pairs.size(), all);
        }
        // Pictures without a partner are listed once, by the first shard.
        int unreported = 0;
        if (!shard || shard->index == 0) {
            for (const Unpaired& alone : unpaired) {
                std::fprintf(stderr, "zorvel-cli: %s\n", alone.Text().c_str());
                if (line.report.empty()) continue;
                ReportLine report;
                report.Add("left", alone.file);
                report.Add("status", "unpaired");
                report.Add("reason", alone.reason);
                report.Add("seconds", 0.0, 3);
                try {
                    AppendReportLine(line.report, report.Text());
                } catch (const std::exception& error) {
                    ++unreported;
                    std::fprintf(stderr, "zorvel-cli: %s\n", error.what());
                }
            }
        } else {
            unpaired.clear();
        }

        std::optional<MadeRecord> made;
        if (line.skipExisting) made.emplace(SettingsKey(line));
        BatchSummary summary;
        const int jobs = line.jobs > 0 ? line.jobs : CoreCount();
        const int status =
            RunPairs(pairs, line, jobs, !line.quiet && isatty(STDERR_FILENO), made ? &*made : nullptr, &summary);
        if (!line.quiet) {
            const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
            if (!line.pictures.empty() && line.output.empty() && summary.made == 1)
                std::fprintf(stderr, "zorvel-cli: written to %s\n", pairs[0].output.c_str());
            std::string counts = std::to_string(summary.made) + (summary.made == 1 ? " pair" : " pairs") + " made, " +
                                 std::to_string(summary.failed) + " failed";
            if (summary.skipped > 0) counts += ", " + std::to_string(summary.skipped) + " skipped";
            unreported += summary.unreported;
            if (unreported > 0) counts += ", " + std::to_string(unreported) + " not in the report";
            if (!unpaired.empty()) counts += ", " + std::to_string(unpaired.size()) + " without a partner";
            std::fprintf(stderr, "zorvel-cli: %s, %.2f s\n", counts.c_str(), seconds.count());
        }
        return status != 0 || !unpaired.empty() || unreported > 0 ? 1 : 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "zorvel-cli: %s (see zorvel-cli --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvel-cli: %s\n", error.what());
        return 1;
    }
}
