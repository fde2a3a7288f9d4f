// zorvel-cli: the window's quick creation of red + cyan pictures, for one
// pair or a batch, from the command line.

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/Batch.h"
#include "cli/CommandLine.h"
#include "cli/PairList.h"

int main(int argc, char** argv)
{
    using namespace zorvel::cli;
    // Folder lists are sorted by the user's collation; messages stay as they are.
    std::setlocale(LC_COLLATE, "");
    std::setlocale(LC_CTYPE, "");
    try {
        const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        if (line.command == Command::Help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (line.command == Command::Version) {
            std::puts("zorvel-cli " ZORVEL_VERSION);
            return 0;
        }
        const std::vector<PairNames> pairs = PairsOf(line);
        const int jobs = line.jobs > 0 ? line.jobs : CoreCount();
        return RunPairs(pairs, line, jobs, !line.quiet && isatty(STDERR_FILENO));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "zorvel-cli: %s (see zorvel-cli --help)\n", error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvel-cli: %s\n", error.what());
        return 1;
    }
}
