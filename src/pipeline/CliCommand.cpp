/*
 * Rebuilds the zorvel-cli command for a pair job. CliArguments puts the program name first, then
 * the inputs (or --card with its boxes), then -o with the result. It then appends
 * CliSettingArguments: the recipe options, followed by the input, alignment and writing options.
 * Each of these options is written only when it differs from its default, or when it was asked
 * for. CliCommandLine joins the arguments with ShellLine, which single-quotes any argument holding
 * characters outside a small plain set. The matrix file's name is passed in separately, since the
 * recipe holds only the matrix.
 */
#include "pipeline/CliCommand.h"

#include <string_view>

#include "formats/PairLayouts.h"
#include "formats/PictureFormats.h"
#include "formats/StereoFiles.h"

namespace zorvel::pipeline {

namespace {

// The option and its value go in as two separate arguments, never joined by "=".
void Add(std::vector<std::string>& args, const char* option, const std::string& value)
{
    args.emplace_back(option);
    args.push_back(value);
}

// Pictures and results are named as given; a name that starts with "-" would
// be read as an option, so it goes with its folder.
std::string FileArgument(const std::string& name)
{
    // "-left.jpg" becomes "./-left.jpg". The standard-stream name stays as given so that it keeps
    // its meaning.
    if (!name.empty() && name[0] == '-' && name != kStandardStream) return "./" + name;
    return name;
}

void AddRecipe(std::vector<std::string>& args, const PairJob& job, const std::string& matrixFile)
{
    const RecipeSettings& recipe = job.recipe;
    // A matrix takes the place of method and glasses, so those two are left out.
    if (recipe.method.matrix) {
        Add(args, "--matrix", FileArgument(matrixFile));
    } else {
        if (recipe.method.method != &methods::AllMethods()[0]) Add(args, "--method", recipe.method.method->name);
        if (recipe.method.glasses != methods::Glasses::RedCyan)
            Add(args, "--glasses", methods::InfoOf(recipe.method.glasses).name);
    }
    // --dx is written even at 0 when it was given. Without it, a stereo file's own horizontal
    // offset would be used in place of the 0.
    if (recipe.dx != 0 || job.stereo.dxGiven) Add(args, "--dx", std::to_string(recipe.dx));
    if (recipe.dy != 0) Add(args, "--dy", std::to_string(recipe.dy));
    if (recipe.level != kQuickRecipe.joinLevel) Add(args, "--level", std::to_string(recipe.level));
    // An optional shift is written whenever it is set, even to 0.
    if (recipe.shift) Add(args, "--shift", std::to_string(*recipe.shift));
    if (recipe.swap) args.emplace_back("--swap");
}

void AddFileOptions(std::vector<std::string>& args, const PairJob& job)
{
    if (job.stereo.layout != formats::StereoLayout::None)
        Add(args, "--layout", formats::StereoLayoutName(job.stereo.layout));
    if (job.stereo.half) args.emplace_back("--half");
    // Only one of these two can match; mode off writes neither.
    if (job.align.mode == AlignSettings::Mode::On) args.emplace_back("--align");
    if (job.align.mode == AlignSettings::Mode::Try) args.emplace_back("--align=try");
    if (job.align.perspective) args.emplace_back("--perspective");
    if (job.align.windowAuto) Add(args, "--window", "auto");
    if (job.align.windowMarginPerMille != 0) Add(args, "--window-margin", std::to_string(job.align.windowMarginPerMille));
    // A default-constructed WriteOptions supplies the defaults the job's writing options are
    // compared against.
    const formats::WriteOptions defaults;
    const formats::WriteOptions& write = job.results.write;
    if (write.quality != defaults.quality) Add(args, "--quality", std::to_string(write.quality));
    if (write.jpegRgb) args.emplace_back("--jpeg-rgb");
    if (write.compress) Add(args, "--compress", "deflate");
    if (job.results.layout != formats::OutputLayout::Anaglyph)
        Add(args, "--output-layout", std::string(formats::OutputLayoutName(job.results.layout)));
    if (job.results.half) args.emplace_back("--half");
    if (write.frameMilliseconds != defaults.frameMilliseconds)
        Add(args, "--wiggle-ms", std::to_string(write.frameMilliseconds));
}

bool NeedsQuotes(const std::string& arg)
{
    // An empty argument must be quoted as '', or it would vanish from the line.
    if (arg.empty()) return true;
    for (const char c : arg) {
        // Only ASCII letters, digits and these punctuation marks pass bare. Any other byte, such
        // as a space, a quote, $ or a non-ASCII byte, forces quotes.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("-_./=+,:@%").find(c) != std::string_view::npos;
        if (!plain) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> CliArguments(const PairJob& job, const std::string& matrixFile)
{
    std::vector<std::string> args{"zorvel-cli"};
    // A card job names only its scan; pair.right is not used.
    if (job.card) {
        Add(args, "--card", FileArgument(job.pair.left));
        if (job.cardBoxes) Add(args, "--card-boxes", CardBoxesText(*job.cardBoxes));
    } else {
        args.push_back(FileArgument(job.pair.left));
        // A one-file pair holds both views, so only one input is listed.
        if (!job.pair.OneFile()) args.push_back(FileArgument(job.pair.right));
    }
    Add(args, "-o", FileArgument(job.pair.output));
    const std::vector<std::string> settings = CliSettingArguments(job, matrixFile);
    // The settings follow -o, after the input and output names.
    args.insert(args.end(), settings.begin(), settings.end());
    return args;
}

std::vector<std::string> CliSettingArguments(const PairJob& job, const std::string& matrixFile)
{
    std::vector<std::string> args;
    AddRecipe(args, job, matrixFile);
    AddFileOptions(args, job);
    return args;
}

std::string CliCommandLine(const PairJob& job, const std::string& matrixFile)
{
    return ShellLine(CliArguments(job, matrixFile));
}

std::string ShellLine(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        if (!NeedsQuotes(arg)) {
            line += arg;
            continue;
        }
        // Inside single quotes everything is literal but the quote itself.
        line += '\'';
        // Each quote becomes '\'' (close the quote, an escaped quote, reopen the quote), so it's
        // is written as 'it'\''s'.
        for (const char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace zorvel::pipeline
