#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdlib>

#include "cli/OptionTable.h"
#include "methods/MatrixText.h"
#include "picture_files/SourcePictures.h"
#include "platform/AsciiLower.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::cli {

namespace {

// The names on the command line: one file holding both views, LEFT RIGHT,
// or several files holding both views (all .mpo or .jps, or any pictures
// with --layout). Two such files with -o stay a pair, with a warning; a mix
// of the two kinds is a wrong call.
void SortNames(CommandLine& line)
{
    std::vector<std::string>& names = line.pictures;
    if (names.size() < 2) return;
    const bool layout = line.stereo.layout != formats::StereoLayout::None;
    const auto plain = std::find_if(names.begin(), names.end(), [](const std::string& name) { return !IsStereoFileName(name); });
    const auto stereo = std::find_if(names.begin(), names.end(), IsStereoFileName);
    if (!layout && plain != names.end() && stereo != names.end())
        throw UsageError("\"" + *stereo + "\" holds a stereo pair by itself, \"" + *plain +
                         "\" does not: give LEFT RIGHT as two plain pictures, or stereo files (.mpo, .jps) only, "
                         "or --layout to cut every picture");
    if (!layout && plain != names.end()) {
        if (names.size() > 2)
            throw UsageError("expected two pictures, LEFT and RIGHT, or stereo files (.mpo, .jps, or any picture "
                             "with --layout), got " + std::to_string(names.size()) + " plain pictures");
        return;  // LEFT RIGHT
    }
    if (!layout && names.size() == 2 && !line.output.empty()) return;  // LEFT RIGHT, warned about
    if (!line.output.empty())
        throw UsageError("-o names the result of one pair; several stereo files are each written as "
                         "NAME_anaglyph.bmp, beside it or in --out-dir");
    line.stereoFiles = std::move(names);
    names.clear();
}

// --half halves the result's views when --output-layout puts two in one
// picture (or a .jps result does, cross-eyed by default), else the views of
// a picture cut by --layout.
void CheckOutputLayout(CommandLine& line)
{
    const bool jpsResult = AsciiLower(FileExtension(line.output)) == ".jps";
    const bool halvesResult = formats::TakesHalf(line.results.layout) || (jpsResult && !line.outputLayoutGiven);
    if (line.stereo.half && halvesResult) {
        if (line.stereo.layout != formats::StereoLayout::None)
            throw UsageError("--half halves either the views of --layout or those of the result, not both");
        line.stereo.half = false;
        line.results.half = true;
    }
    if (line.stereo.half && line.outputLayoutGiven && line.stereo.layout == formats::StereoLayout::None)
        throw UsageError("--half halves the views of --output-layout sbs, cross, over-under or under-over, not " +
                         std::string(formats::OutputLayoutName(line.results.layout)));
    if (line.output == kStandardStream && line.results.standardOutput) {
        const std::string problem = formats::LayoutProblem(line.results.layout, line.outputLayoutGiven,
                                                           line.results.standardOutput->name);
        if (!problem.empty()) throw UsageError(problem);
    }
}

void CheckPairSources(const CommandLine& line)
{
    const bool single = !line.pictures.empty() || !line.stereoFiles.empty();
    const bool list = !line.pairsFile.empty();
    const bool folders = !line.leftDir.empty() || !line.rightDir.empty();
    const bool stereoFolder = !line.stereoDir.empty();
    const bool card = !line.card.empty();
    const int sources = int{single} + int{list} + int{folders} + int{stereoFolder};
    if (card && sources > 0) throw UsageError("--card takes no other pictures");
    if (sources == 0 && !card)
        throw UsageError("no pictures given: name LEFT and RIGHT, stereo files, --dir FOLDER, --pairs LISTFILE, "
                         "or --left-dir and --right-dir");
    if (sources > 1) throw UsageError("LEFT RIGHT, --pairs, --dir and --left-dir/--right-dir cannot be combined");
    if (card && line.output.empty()) throw UsageError("--card needs -o for its result");
    if (line.cardBoxes && !card) throw UsageError("--card-boxes goes with --card");
    if (line.align.windowMarginPerMille != 0 && !line.align.windowAuto)
        throw UsageError("--window-margin needs --window auto");
    if (folders && line.leftDir.empty()) throw UsageError("--right-dir needs --left-dir");
    if (folders && line.rightDir.empty()) throw UsageError("--left-dir needs --right-dir");
    if (line.pictures.empty() && !card && !line.output.empty())
        throw UsageError("-o names the result of a single pair; a batch names its results itself");
    if (line.match == Match::Name && !folders) throw UsageError("--match pairs the pictures of --left-dir and --right-dir");
    if (std::count(line.stereoFiles.begin(), line.stereoFiles.end(), std::string(kStandardStream)) > 0)
        throw UsageError("a picture from standard input is made alone, with -o");
    const auto fromInput = std::count(line.pictures.begin(), line.pictures.end(), std::string(kStandardStream));
    if (fromInput > 1) throw UsageError("only one picture can come from standard input");
    if (fromInput > 0 && line.output.empty()) throw UsageError("a picture from standard input needs -o for its result");
    if (line.output == kStandardStream && !line.results.standardOutput)
        throw UsageError("-o - needs --format: " + formats::OutputExtensionList());
    if (line.results.standardOutput && line.output != kStandardStream)
        throw UsageError("--format is for -o -; a file's format comes from its extension");
    if (line.shardIndex >= 0 && line.shardCountOnly > 0)
        throw UsageError("--shard K/N and --shard-count N cannot be combined");
}

}  // namespace

methods::MethodMatrix ReadMatrixFile(const std::string& path)
{
    std::string text;
    try {
        // Six rows of three numbers: a megabyte is plenty.
        const FileBytes bytes = ReadSmallFile(path, 1 << 20);
        text.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    } catch (const PlatformError& error) {
        throw UsageError(error.what());
    }
    try {
        return methods::ParseMatrixText(text);
    } catch (const methods::MatrixTextError& error) {
        throw UsageError("--matrix " + path + ": " + error.what());
    }
}

namespace {

// The message for anything an evaluation does not take.
[[noreturn]] void NotAnEvaluationOption(const std::string& argument)
{
    std::vector<std::string> names;
    for (const OptionRow& row : OptionRows())
        if (row.BelongsTo(Command::Evaluate) && row.selects == Command::Run) names.push_back(row.ShortestName());
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    throw UsageError("--evaluate takes LEFT RIGHT and only " + list + ", not '" + argument + "'");
}

// A long name that is not a whole option's name is refused: a shortened one
// would change meaning as options are added. The unique option it shortens
// still gives its message for a missing or unwanted value, as getopt_long
// reports it before the name is looked at.
[[noreturn]] void NotAnOption(const std::string& argument, const std::string& written, bool attached, bool last)
{
    const OptionRow* only = nullptr;
    int count = 0;
    for (const OptionRow& row : OptionRows())
        if (row.BelongsTo(Command::Run) && std::string(row.name).compare(0, written.size() - 2, written, 2) == 0) {
            only = &row;
            ++count;
        }
    if (count == 1 && attached && only->argument == Argument::None) throw UsageError(written + " takes no value");
    if (count == 1 && !attached && last && only->argument == Argument::Required)
        throw UsageError(written + " needs a value");
    throw UsageError("unknown option '" + argument + "'");
}

// Reads the arguments as the command's options and names. Options may
// follow the names; after "--" every argument is a name. Long options take
// their value attached with '=' or as the next argument (an optional value
// only attached); short ones may be grouped (-qj2), their value attached or
// next. With POSIXLY_CORRECT set, a run's options end at the first name, as
// getopt has them. An evaluation takes one option an argument, and -j=N.
ParsedCall Parse(const std::vector<std::string>& arguments, Command command)
{
    ParsedCall call;
    if (command == Command::Evaluate) call.line.command = Command::Evaluate;
    const bool evaluation = command == Command::Evaluate;
    const bool inOrder = !evaluation && std::getenv("POSIXLY_CORRECT") != nullptr;
    bool namesOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool last = i + 1 == arguments.size();
        if (namesOnly || argument.size() < 2 || argument[0] != '-') {
            call.line.pictures.push_back(argument);
            namesOnly = namesOnly || inOrder;
            continue;
        }
        if (argument == "--") {
            namesOnly = true;
            continue;
        }
        if (argument[1] == '-') {
            const std::size_t equals = argument.find('=');
            const bool attached = equals != std::string::npos;
            const std::string written = argument.substr(0, equals);
            const OptionRow* row = FindOption(written, command);
            if (!row) {
                if (evaluation) NotAnEvaluationOption(argument);
                NotAnOption(argument, written, attached, last);
            }
            GivenOption given{written, "", false};
            if (attached) {
                if (row->argument == Argument::None) {
                    if (evaluation) NotAnEvaluationOption(argument);
                    throw UsageError(written + " takes no value");
                }
                given.value = argument.substr(equals + 1);
                given.hasValue = true;
            } else if (row->argument == Argument::Required) {
                if (last) throw UsageError(written + " needs a value");
                given.value = arguments[++i];
                given.hasValue = true;
            }
            row->apply(call, *row, given);
            continue;
        }
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const std::string written = {'-', argument[k]};
            const OptionRow* row = FindOption(written, command);
            if (evaluation && (!row || k > 1)) NotAnEvaluationOption(argument);
            if (!row) throw UsageError("unknown option '" + written + "'");
            GivenOption given{written, "", false};
            if (row->argument != Argument::None) {
                if (k + 1 < argument.size()) {
                    given.value = argument.substr(k + 1);
                    if (evaluation && given.value[0] == '=') given.value.erase(0, 1);
                } else if (last) {
                    throw UsageError(written + " needs a value");
                } else {
                    given.value = arguments[++i];
                }
                given.hasValue = true;
                k = argument.size();
            }
            row->apply(call, *row, given);
        }
    }
    return call;
}

}  // namespace

Command CommandOfArguments(const std::vector<std::string>& arguments)
{
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    for (const OptionRow& row : OptionRows())
        if (row.selects != Command::Run && std::find(arguments.begin(), end, "--" + std::string(row.name)) != end)
            return row.selects;
    return Command::Run;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    return ParseCommandLine(arguments, CommandOfArguments(arguments));
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Command command)
{
    ParsedCall call = Parse(arguments, command);
    CommandLine& line = call.line;
    if (line.command == Command::Evaluate) {
        if (line.pictures.size() != 2)
            throw UsageError("--evaluate expected two pictures, LEFT and RIGHT, got " +
                             std::to_string(line.pictures.size()));
        return line;
    }
    // The stereo window, the perspective fit and cards rest on the alignment's matches.
    if ((line.align.windowAuto || line.align.perspective || !line.card.empty()) &&
        line.align.mode == AlignSettings::Mode::Off)
        line.align.mode = AlignSettings::Mode::On;
    if (line.command != Command::Run) return line;
    CheckOutputLayout(line);
    SortNames(line);
    CheckPairSources(line);
    if (!line.matrixFile.empty()) {
        if (call.methodGiven || call.glassesGiven)
            throw UsageError("--matrix gives the weights itself and cannot be combined with --method or --glasses");
        line.recipe.method.matrix = ReadMatrixFile(line.matrixFile);
    }
    return line;
}

bool IsStereoFileName(const std::string& name)
{
    const formats::PictureFormat* format = formats::FormatOfExtension(FileExtension(name), formats::kPairSource);
    return format && (format->uses & formats::kBothViews);
}

std::string StereoPairWarning(const CommandLine& line)
{
    if (line.pictures.size() != 2 || line.stereo.layout != formats::StereoLayout::None) return {};
    if (!IsStereoFileName(line.pictures[0]) || !IsStereoFileName(line.pictures[1])) return {};
    return "\"" + line.pictures[0] + "\" and \"" + line.pictures[1] +
           "\" each hold a stereo pair by themselves; with -o they are taken as LEFT and RIGHT, the first "
           "picture of each (leave out -o, or give --out-dir, for one anaglyph of each)";
}

}  // namespace zorvel::cli
