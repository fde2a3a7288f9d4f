#include "cli/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include "methods/MatrixText.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "picture_files/SourcePictures.h"
#include "platform/PictureFormats.h"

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

// "K/N" with 0 <= K < N.
void ReadShard(const std::string& name, const std::string& value, CommandLine& line)
{
    const auto slash = value.find('/');
    if (slash == std::string::npos) throw UsageError(name + " must be K/N, such as 0/4, not '" + value + "'");
    line.shardCount = static_cast<int>(Integer(name + " N", value.substr(slash + 1), 1, kMaxShards));
    line.shardIndex = static_cast<int>(Integer(name + " K", value.substr(0, slash), 0, line.shardCount - 1));
}

const formats::OutputFormat& FormatNamed(const std::string& option, const std::string& text)
{
    const formats::OutputFormat* format = formats::OutputFormatNamed(text);
    if (!format) throw UsageError(option + " must be one of " + formats::OutputExtensionList() + ", not '" + text + "'");
    return *format;
}

// Option codes of the long options that have no short form.
enum LongOnly : int {
    kVersion = 256,
    kLevel,
    kDx,
    kDy,
    kShift,
    kPairs,
    kLeftDir,
    kRightDir,
    kStereoDir,
    kAlign,
    kWindow,
    kWindowMargin,
    kCard,
    kOutDir,
    kMatch,
    kShard,
    kShardCount,
    kSkipExisting,
    kReport,
    kMethod,
    kGlasses,
    kMatrix,
    kSwap,
    kFormat,
    kQuality,
    kJpegRgb,
    kCompress,
    kLayout,
    kHalf,
};

// A leading ':' reports a missing value as ':' rather than '?'.
constexpr const char* kShortOptions = ":hVqo:j:";

const option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"quiet", no_argument, nullptr, 'q'},
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"level", required_argument, nullptr, kLevel},
    {"dx", required_argument, nullptr, kDx},
    {"dy", required_argument, nullptr, kDy},
    {"shift", required_argument, nullptr, kShift},
    {"pairs", required_argument, nullptr, kPairs},
    {"left-dir", required_argument, nullptr, kLeftDir},
    {"right-dir", required_argument, nullptr, kRightDir},
    {"dir", required_argument, nullptr, kStereoDir},
    {"align", optional_argument, nullptr, kAlign},
    {"window", required_argument, nullptr, kWindow},
    {"window-margin", required_argument, nullptr, kWindowMargin},
    {"card", required_argument, nullptr, kCard},
    {"out-dir", required_argument, nullptr, kOutDir},
    {"match", required_argument, nullptr, kMatch},
    {"shard", required_argument, nullptr, kShard},
    {"shard-count", required_argument, nullptr, kShardCount},
    {"skip-existing", no_argument, nullptr, kSkipExisting},
    {"report", required_argument, nullptr, kReport},
    {"method", required_argument, nullptr, kMethod},
    {"glasses", required_argument, nullptr, kGlasses},
    {"matrix", required_argument, nullptr, kMatrix},
    {"swap", no_argument, nullptr, kSwap},
    {"format", required_argument, nullptr, kFormat},
    {"quality", required_argument, nullptr, kQuality},
    {"jpeg-rgb", no_argument, nullptr, kJpegRgb},
    {"compress", required_argument, nullptr, kCompress},
    {"layout", required_argument, nullptr, kLayout},
    {"half", no_argument, nullptr, kHalf},
    {nullptr, 0, nullptr, 0},
};

// "--name" of a "--name" or "--name=value" argument.
std::string LongName(const char* argument)
{
    const std::string text = argument;
    return text.substr(0, text.find('='));
}

template <class Table>
std::string NamesOf(const Table& table)
{
    std::string names;
    for (std::size_t i = 0; i < table.size(); ++i)
        names += (i == 0 ? "" : i + 1 == table.size() ? " or " : ", ") + std::string(table[i].name);
    return names;
}

std::string MethodNames() { return NamesOf(methods::AllMethods()); }
std::string GlassesNames() { return NamesOf(methods::kGlasses); }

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

// The method part of SettingsKey: the user's weights in full when given.
std::string MethodKey(const RecipeSettings& recipe)
{
    std::string key = " glasses=" + std::string(methods::InfoOf(recipe.method.glasses).name) +
                      " swap=" + (recipe.swap ? "yes" : "no");
    if (!recipe.method.matrix) return " method=" + std::string(recipe.method.method->name) + key;
    key += " matrix=";
    for (const auto* half : {&recipe.method.matrix->left, &recipe.method.matrix->right})
        for (const auto& row : *half)
            for (const double weight : row) {
                char number[32];
                std::snprintf(number, sizeof number, "%.17g,", weight);
                key += number;
            }
    return key;
}

// The write settings part of SettingsKey: only those that differ from the
// defaults, so that records made before they existed still hold.
std::string WriteKey(const formats::WriteOptions& write)
{
    const formats::WriteOptions defaults;
    std::string key;
    if (write.quality != defaults.quality) key += " quality=" + std::to_string(write.quality);
    if (write.jpegRgb) key += " jpeg=rgb";
    if (write.compress) key += " compress=deflate";
    return key;
}

// The stereo file part of SettingsKey, also only what differs from the
// defaults. A file's own offset is used unless --dx is given: --dx 0 then
// differs from no --dx.
std::string StereoKey(const CommandLine& line)
{
    static const char* const kLayouts[] = {"none", "sbs", "cross", "over-under", "under-over"};
    std::string key;
    if (line.stereo.layout != formats::StereoLayout::None)
        key += std::string(" layout=") + kLayouts[static_cast<int>(line.stereo.layout)];
    if (line.stereo.half) key += " half=yes";
    if (line.stereo.dxGiven && line.recipe.dx == kQuickRecipe.dx) key += " dx=given";
    return key;
}

std::string ShortName(int code) { return std::string("-") + static_cast<char>(code); }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    // getopt_long permutes its argv: it gets copies.
    std::vector<std::string> storage{"zorvel-cli"};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    CommandLine line;
    bool methodGiven = false;
    bool glassesGiven = false;
    optind = 0;  // glibc: start afresh, also after an earlier parse
    opterr = 0;  // the messages are ours
    for (;;) {
        int index = -1;
        const int code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &index);
        if (code == -1) break;
        if (code == ':') {
            // A value is only missing after the last argument.
            const char* option = argv[static_cast<std::size_t>(optind - 1)];
            const bool isLong = std::strncmp(option, "--", 2) == 0;
            throw UsageError((isLong ? LongName(option) : ShortName(optopt)) + " needs a value");
        }
        if (code == '?') {
            // A long option that was not taken is always the last argument
            // looked at; optopt is 0 for an unknown one and its code for one
            // given a value it does not take (only those without a value).
            const char* last = argv[static_cast<std::size_t>(optind - 1)];
            if (optopt == 0) throw UsageError("unknown option '" + std::string(last) + "'");
            if (optopt == 'h' || optopt == 'V' || optopt == 'q' || optopt >= kVersion) throw UsageError(LongName(last) + " takes no value");
            throw UsageError("unknown option '" + ShortName(optopt) + "'");
        }
        // The name as written, for messages. A long option's value is either
        // the argument after it or attached with '='.
        std::string name = ShortName(code);
        if (index >= 0) {
            const bool separateValue = optarg && optarg == argv[static_cast<std::size_t>(optind - 1)];
            const char* written = argv[static_cast<std::size_t>(optind - (separateValue ? 2 : 1))];
            name = LongName(written);
            // Only whole names: a shortened one would change meaning as options are added.
            if (name != std::string("--") + kLongOptions[index].name)
                throw UsageError("unknown option '" + std::string(written) + "'");
        }
        const std::string value = optarg ? optarg : "";
        switch (code) {
        case 'h': line.command = Command::Help; break;
        case 'V': line.command = Command::Version; break;
        case 'q': line.quiet = true; break;
        case 'o': line.output = NonEmpty(name, value); break;
        case 'j': line.jobs = static_cast<int>(Integer(name, value, 1, kMaxJobs)); break;
        case kLevel: line.recipe.level = static_cast<std::uint8_t>(Integer(name, value, 0, 100)); break;
        case kDx:
            line.recipe.dx = static_cast<int>(Integer(name, value, kMinOffset, kMaxOffset));
            line.stereo.dxGiven = true;
            break;
        case kDy: line.recipe.dy = static_cast<int>(Integer(name, value, kMinOffset, kMaxOffset)); break;
        case kShift: line.recipe.shift = static_cast<std::uint8_t>(Integer(name, value, 0, 255)); break;
        case kPairs: line.pairsFile = NonEmpty(name, value); break;
        case kLeftDir: line.leftDir = NonEmpty(name, value); break;
        case kRightDir: line.rightDir = NonEmpty(name, value); break;
        case kStereoDir: line.stereoDir = NonEmpty(name, value); break;
        case kAlign:
            if (optarg && value != "try") throw UsageError("--align takes no value or =try, not '" + value + "'");
            line.align.mode = optarg ? AlignSettings::Mode::Try : AlignSettings::Mode::On;
            break;
        case kWindow:
            if (value != "auto") throw UsageError("--window takes auto, not '" + value + "'");
            line.align.windowAuto = true;
            break;
        case kWindowMargin:
            line.align.windowMarginPerMille = static_cast<int>(Integer(name, value, 0, kMaxWindowMargin));
            break;
        case kCard: line.card = NonEmpty(name, value); break;
        case kReport: line.report = NonEmpty(name, value); break;
        case kOutDir: line.outDir = NonEmpty(name, value); break;
        case kMatch:
            if (value == "position") line.match = Match::Position;
            else if (value == "name") line.match = Match::Name;
            else throw UsageError(name + " must be position or name, not '" + value + "'");
            break;
        case kShard: ReadShard(name, value, line); break;
        case kShardCount: line.shardCountOnly = static_cast<int>(Integer(name, value, 1, kMaxShards)); break;
        case kSkipExisting: line.skipExisting = true; break;
        case kMethod:
            line.recipe.method.method = methods::FindMethod(value);
            if (!line.recipe.method.method) throw UsageError(name + " must be " + MethodNames() + ", not '" + value + "'");
            methodGiven = true;
            break;
        case kGlasses: {
            const methods::GlassesInfo* glasses = methods::FindGlasses(value);
            if (!glasses) throw UsageError(name + " must be " + GlassesNames() + ", not '" + value + "'");
            line.recipe.method.glasses = glasses->glasses;
            glassesGiven = true;
            break;
        }
        case kMatrix: line.matrixFile = NonEmpty(name, value); break;
        case kSwap: line.recipe.swap = true; break;
        case kLayout: {
            const std::optional<formats::StereoLayout> layout = formats::StereoLayoutNamed(value);
            if (!layout) throw UsageError(name + " must be sbs, cross, over-under or under-over, not '" + value + "'");
            line.stereo.layout = *layout;
            break;
        }
        case kHalf: line.stereo.half = true; break;
        case kFormat: line.results.standardOutput = &FormatNamed(name, value); break;
        case kQuality: line.results.write.quality = static_cast<int>(Integer(name, value, 1, 100)); break;
        case kJpegRgb: line.results.write.jpegRgb = true; break;
        case kCompress:
            if (value != "none" && value != "deflate") throw UsageError(name + " must be none or deflate, not '" + value + "'");
            line.results.write.compress = value == "deflate";
            break;
        default: throw UsageError("unknown option '" + name + "'");
        }
    }
    for (int i = optind; i < argc; ++i) line.pictures.push_back(argv[static_cast<std::size_t>(i)]);
    // The stereo window and cards rest on the alignment's matches.
    if ((line.align.windowAuto || !line.card.empty()) && line.align.mode == AlignSettings::Mode::Off)
        line.align.mode = AlignSettings::Mode::On;
    if (line.command != Command::Run) return line;
    SortNames(line);
    CheckPairSources(line);
    if (!line.matrixFile.empty()) {
        if (methodGiven || glassesGiven)
            throw UsageError("--matrix gives the weights itself and cannot be combined with --method or --glasses");
        line.recipe.method.matrix = ReadMatrixFile(line.matrixFile);
    }
    return line;
}

namespace {

// Text wrapped to 79 columns, every line indented.
std::string Wrapped(const std::string& text, std::size_t indent)
{
    std::string out;
    std::string line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (line.size() > indent && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        line += (line.size() > indent ? " " : "") + word;
        start = end + 1;
    }
    return out + line + "\n";
}

std::string Weights(const double (&m)[3][3])
{
    std::string text = "[";
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) {
            char number[16];
            std::snprintf(number, sizeof number, "%.3f", m[row][k]);
            text += number + std::string(k < 2 ? " " : row < 2 ? "; " : "]");
        }
    return text;
}

// The methods section, from the method table.
std::string MethodsHelp()
{
    std::string text =
        "\nMethods:\n"
        "  --method NAME        " + MethodNames() + " (default color)\n"
        "  --glasses NAME       " + GlassesNames() + " (default red-cyan)\n"
        "  --matrix FILE        your own weights: six rows of three numbers separated\n"
        "                       by spaces or commas, the left matrix's rows R, G, B\n"
        "                       and then the right's, each row's columns r, g, b;\n"
        "                       instead of --method and --glasses\n"
        "  --swap               exchange the two pictures first (the offsets then\n"
        "                       move the picture given first)\n";
    text += Wrapped("The glasses give each eye its channels: red-cyan left R, right G and B; green-magenta left G, "
                    "right R and B; amber-blue left R and G, right B. Luminance and matrices work in linear light: "
                    "values decoded with the sRGB curve, Y = 0.2126 R + 0.7152 G + 0.0722 B, results clamped to "
                    "[0, 1], encoded with the sRGB curve and rounded.",
                    2);
    for (const methods::MethodInfo& method : methods::AllMethods()) {
        text += Wrapped(std::string(method.name) + ": " + method.formula + ".", 2);
        if (method.rule != methods::MethodRule::Matrix) continue;
        for (const methods::GlassesInfo& glasses : methods::kGlasses) {
            const methods::MethodMatrix& m = *method.matrices[static_cast<std::size_t>(glasses.glasses)];
            text += "    " + std::string(glasses.name) + ":\n      ML = " + Weights(m.left) + "\n      MR = " +
                    Weights(m.right) + "\n";
        }
    }
    return text;
}

}  // namespace

bool IsStereoFileName(const std::string& name)
{
    const PictureFormat* format = FormatOfExtension(FileExtension(name), kPairSource);
    return format && (format->uses & kBothViews);
}

std::string StereoPairWarning(const CommandLine& line)
{
    if (line.pictures.size() != 2 || line.stereo.layout != formats::StereoLayout::None) return {};
    if (!IsStereoFileName(line.pictures[0]) || !IsStereoFileName(line.pictures[1])) return {};
    return "\"" + line.pictures[0] + "\" and \"" + line.pictures[1] +
           "\" each hold a stereo pair by themselves; with -o they are taken as LEFT and RIGHT, the first "
           "picture of each (leave out -o, or give --out-dir, for one anaglyph of each)";
}

std::string SettingsKey(const CommandLine& line)
{
    const RecipeSettings& recipe = line.recipe;
    const AlignSettings& align = line.align;
    const char* modes[] = {"off", "on", "try"};
    return "level=" + std::to_string(recipe.level) + " dx=" + std::to_string(recipe.dx) +
           " dy=" + std::to_string(recipe.dy) +
           " shift=" + (recipe.shift ? std::to_string(*recipe.shift) : std::string("none")) +
           " align=" + modes[static_cast<int>(align.mode)] + " window=" + (align.windowAuto ? "auto" : "off") +
           " margin=" + std::to_string(align.windowMarginPerMille) + " card=" + (line.card.empty() ? "no" : "yes") +
           MethodKey(recipe) + WriteKey(line.results.write) + StereoKey(line);
}

std::string HelpText()
{
    std::string text = R"(Usage: zorvel-cli LEFT RIGHT [-o OUT] [options]       one pair
       zorvel-cli STEREO_FILE... [options]              files holding both views
       zorvel-cli --dir FOLDER [options]                a folder of them
       zorvel-cli --pairs LISTFILE [options]
       zorvel-cli --left-dir FOLDER --right-dir FOLDER [options]

Makes red-cyan anaglyph pictures from stereo pairs, as Zorvel's quick
creation does. Common calls:

  zorvel-cli left.jpg right.jpg -o anaglyph.jpg
      one pair: the left picture, the right one, the result
  zorvel-cli DSCF0001.MPO DSCF0002.MPO --out-dir out/
      stereo files (MPO, JPS): one anaglyph of each, out/NAME_anaglyph.bmp
  zorvel-cli --dir /media/card/DCIM/100_FUJI --out-dir out/
      every .mpo and .jps file of a folder (add --layout sbs for side-by-side
      pictures)
  zorvel-cli left.jpg right.jpg -o anaglyph.png --method dubois
      another anaglyph method (see Methods)
  zorvel-cli left.jpg right.jpg -o anaglyph.jpg --align
      first straighten the right picture onto the left (see Alignment)

The reference follows (also in man zorvel-cli).

By default the left picture keeps its red channel, the right one its green
and blue, and the result is a 32-bit Windows bitmap (other formats by the
result's name, see Results). Pictures may be Windows bitmaps, JPEGs, PNGs (8
or 16 bits, gray, palette, alpha dropped) or TIFFs (8 or 16-bit gray or RGB,
strips or tiles), whatever their names end in: the reader is chosen by the
content, so a misnamed file (a JPEG named .bmp) is read as what it is (the
window goes by the extension). Other kinds of file are named in the message
("unsupported picture format: GIF", "unsupported picture format", "empty
file").

Pairs:
  LEFT RIGHT           one pair; the result goes to -o, or else where a batch
                       would put it (see below); - reads one of the two from
                       standard input (a pipe too), and needs -o
  STEREO_FILE          one file holding both views (see below); the result
                       goes to -o, or else beside it as NAME_anaglyph.bmp
  STEREO_FILE...       several names that are all .mpo or .jps files (any
                       pictures with --layout): one anaglyph of each, as
                       NAME_anaglyph.bmp; two of them with -o are LEFT RIGHT
                       (the first picture of each, with a warning); stereo
                       files and plain pictures mixed make the call wrong
  --dir FOLDER         every .mpo and .jps file of the folder (any letter
                       case; with --layout every picture), each a pair by
                       itself, sorted as --left-dir sorts
  -o, --output FILE    the result of a single pair, written as given (no
                       extension is added) in the format its extension
                       names; - writes it to standard output (see Results)
  --pairs LISTFILE     one pair per line: LEFT<tab>RIGHT,
                       LEFT<tab>RIGHT<tab>OUTPUT or STEREO_FILE; empty lines
                       and lines that start with # are skipped; names are
                       used as written (relative ones from the current
                       folder); - reads the list from standard input
  --left-dir FOLDER    pairs made of the .bmp, .jpg, .jpeg, .png, .tif and
  --right-dir FOLDER   .tiff files (any letter case; hidden files and
                       subfolders are left out) of the two folders, each list
                       sorted as the file list window does: by the locale's
                       collation (LC_COLLATE) of the lower-cased names
  --match position|name  folders paired by position in the sorted lists, as
                       the list window does (default), or by name: the same
                       name without extension, else names that differ only in
                       a left/right mark at the end (_l/_r, -L/-R, .left/.right
                       ...); pictures without a partner are listed, not made
  A result without a name of its own goes into the right picture's folder as
  LEFTNAME_RIGHTNAME.bmp, as in the file list window's batch run.
  --out-dir FOLDER     put those results into FOLDER instead (made if missing)
  In a folder, an .mpo or .jps file is a pair by itself, made after the others.

Files holding both views:
  MPO                  (stereo cameras, Nintendo 3DS) the first picture is the
                       left view, the next that is neither a large thumbnail
                       nor an HDR gain map the right view; Fujifilm's
                       parallax is used as --dx unless --dx is given
  JPS                  cut as its descriptor says; without one, side by side
                       with the right view first (cross-eyed)
  --layout LAYOUT      cut any picture: sbs (left view on the left half),
                       cross (right view on the left half), over-under (left
                       view on top) or under-over (right view on top)
  --half               the views are half width (side by side) or half height
                       (one over the other): stretch them back to full size
  A file holding one view only fails: "holds one picture, not a stereo pair";
  the message suggests --layout sbs or cross when the picture is at least
  twice as wide as high, over-under or under-over when twice as high as wide.

Results, in the format the result's extension names (any letter case):
  .bmp                 32-bit Windows bitmap, as the window writes it
  .png                 24-bit RGB, lossless
  .tif, .tiff          24-bit RGB, lossless
  .jpg, .jpeg          baseline JPEG, colour at full resolution (4:4:4)
  Any other extension makes the call wrong. Time for a 24-megapixel JPEG
  pair on two cores, as a multiple of a bitmap result's: PNG about 2, JPEG
  about 1.5, TIFF with --compress deflate about 6.
  --quality N          JPEG quality, 1..100 (default 95)
  --jpeg-rgb           JPEG stored as R, G, B instead of YCbCr: no colour of
                       one eye's view leaks into the other eye's channels
  --compress none|deflate  TIFF compression (default none)
  --format FORMAT      with -o -: the format of standard output, bmp, png,
                       tif, tiff, jpg or jpeg (a leading dot is allowed)

The window's controls:
  --level N            join level, 0..100 (default 100)
  --dx N               horizontal offset of the right picture,
                       -10000..10000 (default 0)
  --dy N               vertical offset, -10000..10000 (default 0)
  --shift N            afterwards, the level shift by N, 0..255 (default: none)
  With every method the right pixel beside left pixel (x, y) is the one at
  (x + dx, y + dy), black outside the picture; the level scales each result
  channel by N / 100 (remainder dropped); the shift comes last.

Alignment:
  --align              find how much higher, turned and larger the right
                       picture is than the left, correct it (the depth, sideways,
                       is kept) and cut both to their common area; a pair
                       without a trustworthy fit (a blank picture, pictures of
                       different scenes) fails
  --align=try          the same, but such a pair is made unaligned, with a
                       warning
  --window auto        also move the right picture sideways so that the nearest
                       matched point lies on the screen (nothing comes out of
                       the frame); warns when the depth range exceeds 1/30 of
                       the width
  --window-margin N    with --window auto: the nearest point N per mille of the
                       width behind the screen, 0..100 (default 0)
  --card SCAN -o OUT   a scanned stereograph card: find its two photographs,
                       straighten and cut them out, align them as --align does
  --report FILE        add one JSON line per pair to FILE: left, right (or
                       file, for a file holding both views), output,
                       status (ok, failed, skipped, unpaired), reason,
                       seconds; several processes may add to one file at
                       once (a line is one write, under a lock); for an aligned pair dy_px,
                       rotation_deg (counterclockwise), scale, matches,
                       residual_dy_rms_px, matches_found, held_out_matches,
                       held_out_dy_before_px, held_out_dy_px (median |dy| of
                       points the fit was not made from, before and after
                       it); with --window auto window_shift_px
                       and disparity_near_pct, disparity_far_pct,
                       disparity_range_pct (of the width); for a card
                       card_tilt_deg, left_photo, right_photo (corners in scan
                       pixels: top left, top right, bottom right, bottom left)
)";
    text += MethodsHelp();
    text += R"(
Running:
  -j, --jobs N         make N pairs at once (default: one per core); a single
                       pair uses two cores when it may
  -q, --quiet          no progress line (it is only drawn on a terminal), no
                       summary line at the end, no shard line
  -h, --help           this text
  -V, --version        the version

Many pairs on many machines:
  --shard K/N          make only the pairs at positions K, K+N, K+2N ... (from
                       0) of the list, in its order (folders: the sorted left
                       list); without it, a Slurm array job's
                       SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN,
                       SLURM_ARRAY_TASK_COUNT (and _STEP) give K and N
  --shard-count N      with a Kubernetes Indexed Job: K is JOB_COMPLETION_INDEX
  --skip-existing      skip pairs whose result a run with --skip-existing made
                       from the same inputs (size and modification time) with
                       the same settings, and which is unchanged since; kept in
                       .zorvel-made in the result's folder

A pair that fails is reported on standard error as
"zorvel-cli: LEFT + RIGHT: reason" and the other pairs are still made; a
result file is replaced in one step, and nothing is written for a failed pair;
a result named by a symbolic link replaces the link, not the file it points to.
Two pairs whose results are one file (however the names are spelt), or a
result that is also a picture of another pair, make the call wrong: nothing
is written. Ctrl+C, kill, a closed terminal or another signal that ends the
program removes the results being written (the previous files stay) and ends
with status 128 + the signal's number (130, 143, 129 ...).
The last line says how many pairs were made, failed and skipped, and the seconds.
Exit status: 0 all pairs made (or skipped), 1 some pair failed, a picture had
no partner, a report line could not be written or the reader of -o - went
away ("Broken pipe"), 2 the call itself was wrong.

More examples:
  zorvel-cli left.jpg right.jpg -o anaglyph.jpg --quality 90
  zorvel-cli left.jpg right.jpg -o - --format png | ssh host 'cat > a.png'
  zorvel-cli DSCF0001.MPO -o anaglyph.jpg
  zorvel-cli *.MPO --out-dir anaglyphs
  zorvel-cli sbs.png --layout cross --half -o anaglyph.tif --compress deflate
  zorvel-cli left.bmp right.bmp -o deeper.bmp --dx 12 --level 80
  zorvel-cli --pairs holiday.txt -j 2
  zorvel-cli --left-dir shots/L --right-dir shots/R --quiet
  zorvel-cli --left-dir L --right-dir R --match name --out-dir out
  find . -name '*_l.jpg' | sed 's/.*/&\t&/; s/_l.jpg$/_r.jpg/' | zorvel-cli --pairs -
  zorvel-cli --pairs all.tsv --shard 3/8 --skip-existing --report run.jsonl
)";
    return text;
}

}  // namespace zorvel::cli
