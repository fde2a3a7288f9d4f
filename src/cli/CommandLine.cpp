#include "cli/CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace zorvel::cli {

namespace {

// A whole decimal number, nothing before or after it, within [low, high].
long long Integer(const std::string& option, const std::string& text, long long low, long long high)
{
    const auto fail = [&]() -> long long {
        throw UsageError(option + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    };
    const std::size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() == digitsFrom) return fail();
    for (std::size_t i = digitsFrom; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return fail();
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < low || value > high) return fail();
    return value;
}

std::string NonEmpty(const std::string& option, const std::string& text)
{
    if (text.empty()) throw UsageError(option + " needs a file or folder name");
    return text;
}

void CheckPairSources(const CommandLine& line)
{
    const bool single = !line.pictures.empty();
    const bool list = !line.pairsFile.empty();
    const bool folders = !line.leftDir.empty() || !line.rightDir.empty();
    const int sources = int{single} + int{list} + int{folders};
    if (sources == 0) throw UsageError("no pictures given: name LEFT and RIGHT, --pairs LISTFILE, or --left-dir and --right-dir");
    if (sources > 1) throw UsageError("LEFT RIGHT, --pairs and --left-dir/--right-dir cannot be combined");
    if (single && line.pictures.size() != 2)
        throw UsageError("expected two pictures, LEFT and RIGHT, got " + std::to_string(line.pictures.size()));
    if (folders && line.leftDir.empty()) throw UsageError("--right-dir needs --left-dir");
    if (folders && line.rightDir.empty()) throw UsageError("--left-dir needs --right-dir");
    if (!single && !line.output.empty())
        throw UsageError("-o names the result of a single pair; a batch names its results itself");
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.pictures.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // --name=value, -jN and -oNAME carry their value in the same argument.
        std::string name = argument;
        std::optional<std::string> attached;
        if (argument.compare(0, 2, "--") == 0) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                attached = argument.substr(equals + 1);
            }
        } else if (argument.size() > 2 && (argument[1] == 'j' || argument[1] == 'o')) {
            name = argument.substr(0, 2);
            attached = argument.substr(2);
        }
        const auto value = [&]() -> std::string {
            if (attached) return *attached;
            if (i + 1 >= arguments.size()) throw UsageError(name + " needs a value");
            return arguments[++i];
        };
        const auto flag = [&] {
            if (attached) throw UsageError(name + " takes no value");
            return true;
        };

        if (name == "--help" || name == "-h") {
            flag();
            line.command = Command::Help;
        } else if (name == "--version") {
            flag();
            line.command = Command::Version;
        } else if (name == "--quiet" || name == "-q") {
            line.quiet = flag();
        } else if (name == "-o" || name == "--output") {
            line.output = NonEmpty(name, value());
        } else if (name == "--level") {
            line.recipe.level = static_cast<std::uint8_t>(Integer(name, value(), 0, 100));
        } else if (name == "--dx") {
            line.recipe.dx = static_cast<int>(Integer(name, value(), kMinOffset, kMaxOffset));
        } else if (name == "--dy") {
            line.recipe.dy = static_cast<int>(Integer(name, value(), kMinOffset, kMaxOffset));
        } else if (name == "--shift") {
            line.recipe.shift = static_cast<std::uint8_t>(Integer(name, value(), 0, 255));
        } else if (name == "-j" || name == "--jobs") {
            line.jobs = static_cast<int>(Integer(name, value(), 1, kMaxJobs));
        } else if (name == "--pairs") {
            line.pairsFile = NonEmpty(name, value());
        } else if (name == "--left-dir") {
            line.leftDir = NonEmpty(name, value());
        } else if (name == "--right-dir") {
            line.rightDir = NonEmpty(name, value());
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
    if (line.command == Command::Run) CheckPairSources(line);
    return line;
}

std::string HelpText()
{
    return R"(Usage: zorvel-cli LEFT RIGHT [-o OUT.bmp] [options]
       zorvel-cli --pairs LISTFILE [options]
       zorvel-cli --left-dir FOLDER --right-dir FOLDER [options]

Makes red + cyan anaglyph pictures the way Zorvel's quick creation does: the
left picture keeps its red channel, the right one its green and blue, and the
two are joined into a 32-bit Windows bitmap. Pictures may be Windows bitmaps
or JPEGs, whatever their names end in: the reader is chosen by the content.

Pairs:
  LEFT RIGHT           one pair; the result goes to -o, or else where a batch
                       would put it (see below)
  -o, --output FILE    the result of a single pair (written as given: no
                       .bmp is added)
  --pairs LISTFILE     one pair per line: LEFT<tab>RIGHT or
                       LEFT<tab>RIGHT<tab>OUTPUT; empty lines and lines that
                       start with # are skipped; names are used as written
                       (relative ones from the current folder)
  --left-dir FOLDER    pairs made of the .bmp, .jpg and .jpeg files (any
  --right-dir FOLDER   letter case; hidden files and subfolders are left out)
                       of the two folders, matched by position after sorting
                       each list as the file list window does: by the locale's
                       collation (LC_COLLATE) of the lower-cased names
  A result without a name of its own goes into the right picture's folder as
  LEFTNAME_RIGHTNAME.bmp, as in the file list window's batch run.

The window's controls:
  --level N            join level, 0..100 (default 100)
  --dx N               horizontal offset of the right picture,
                       -10000..10000 (default 0)
  --dy N               vertical offset, -10000..10000 (default 0)
  --shift N            afterwards, the level shift by N, 0..255 (default: none)

Running:
  -j, --jobs N         make N pairs at once (default: one per core); a single
                       pair uses two cores when it may
  -q, --quiet          no progress line (it is only drawn on a terminal)
  -h, --help           this text
  --version            the version

A pair that fails is reported on standard error as
"zorvel-cli: LEFT + RIGHT: reason" and the other pairs are still made; a
result file is replaced in one step, and nothing is written for a failed pair.
Exit status: 0 all pairs made, 1 some pair failed, 2 the call itself was wrong.

Examples:
  zorvel-cli left.jpg right.jpg -o anaglyph.bmp
  zorvel-cli left.bmp right.bmp -o deeper.bmp --dx 12 --level 80
  zorvel-cli --pairs holiday.txt -j 2
  zorvel-cli --left-dir shots/L --right-dir shots/R --quiet
)";
}

}  // namespace zorvel::cli
