/*
 * Builds the command-line option table that the parser, --help, the completion checks and the
 * --skip-existing key all read. Each kRows entry pairs an option's spelling, value kind, range or
 * word list and help text with a function that checks the value and writes it into a ParsedCall,
 * throwing UsageError on bad input. FindOption picks a row by how it was written and which command
 * is running; the row's apply function then uses the strict readers below (WholeNumber, Word,
 * NonEmpty) to set CommandLine fields. HelpSectionText and HelpText turn the same rows and
 * kHelpSections into the reference text. SettingsKey joins kKeyParts into one line, and a
 * static_assert keeps those parts in step with the rows marked ChangesResult.
 */
#include "cli/OptionTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "formats/PairLayouts.h"
#include "formats/PictureFormats.h"
#include "formats/StereoFiles.h"
#include "methods/Methods.h"

namespace zorvel::cli {

namespace {

// A whole decimal number, nothing before or after it, within [low, high];
// UsageError naming the option otherwise.
long long WholeNumber(const std::string& name, const std::string& text, long long low, long long high)
{
    // Declared to return long long only so that "return fail();" compiles in this function; the
    // lambda always throws, with a message holding the option name, both bounds and the rejected
    // text.
    const auto fail = [&]() -> long long {
        throw UsageError(name + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    };
    // At most one leading sign is allowed: "-5" checks digits from index 1. An empty text or a
    // lone "+" or "-" has no digits left and fails at the next line.
    const std::size_t digitsFrom = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() == digitsFrom) return fail();
    // Only digits may follow the sign, so " 5", "5 " and "5x" all fail here, although strtoll
    // would skip leading spaces and stop at trailing junk.
    for (std::size_t i = digitsFrom; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return fail();
    // errno is cleared first, so an ERANGE seen below can only come from this strtoll call.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // A number too large for long long comes back clamped with ERANGE set, e.g.
    // "99999999999999999999", and is rejected even if high were the largest long long; otherwise
    // the value must also lie within [low, high].
    if (errno == ERANGE || value < low || value > high) return fail();
    return value;
}

// "a, b or c".
std::string Listed(const std::vector<std::string>& words, const char* last = " or ")
{
    // Joins the words, putting last before the final word and ", " between the others:
    // {"a","b","c"} gives "a, b or c", a single word gives just that word, and no words give "".
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return text;
}

// The row's whole number, in its range.
long long Number(const OptionRow& row, const GivenOption& given)
{
    // The bounds come from the row's Range; a row without one uses whatever low and high it was
    // built with.
    return WholeNumber(given.name, given.value, row.low, row.high);
}

// The position of the value among the row's words; UsageError naming them otherwise.
std::size_t Word(const OptionRow& row, const GivenOption& given)
{
    // The word list is made afresh by the row's function on each call; its order is what the
    // returned index refers to.
    const std::vector<std::string> words = row.words();
    const auto found = std::find(words.begin(), words.end(), given.value);
    if (found == words.end())
        throw UsageError(given.name + " must be " + Listed(words) + ", not '" + given.value + "'");
    // Callers turn this index back into a setting (0 is "position" for --match, 1 is "deflate" for
    // --compress), so reordering a words function changes what each word means.
    return static_cast<std::size_t>(found - words.begin());
}

std::string NonEmpty(const GivenOption& given)
{
    // Rejects an empty value such as "--output=" before it can reach the code that opens files or
    // folders.
    if (given.value.empty()) throw UsageError(given.name + " needs a file or folder name");
    return given.value;
}

// "K/N" with 0 <= K < N, N within the row's range.
void ReadShard(const OptionRow& row, const GivenOption& given, CommandLine& line)
{
    const std::string& value = given.value;
    // The first slash splits K from N; "1/2/3" leaves "2/3" as N, which is not a whole number and
    // fails.
    const auto slash = value.find('/');
    if (slash == std::string::npos) throw UsageError(given.name + " must be K/N, such as 0/4, not '" + value + "'");
    // N is read first because it sets K's upper bound. For "3/8", N is 8 (checked against the
    // row's 1..kMaxShards) and K is 3, checked against 0..7; "8/8" then fails as "--shard K".
    line.shardCount = static_cast<int>(WholeNumber(given.name + " N", value.substr(slash + 1), row.low, row.high));
    // An out-of-range K throws after shardCount is already stored; the throw makes the whole call
    // wrong anyway.
    line.shardIndex = static_cast<int>(WholeNumber(given.name + " K", value.substr(0, slash), 0, line.shardCount - 1));
}

// --evaluate's -j has always been read by strtol: spaces before the number
// are allowed, and the message names -j however it was written.
int EvaluationJobs(const OptionRow& row, const GivenOption& given)
{
    // strtol skips leading white space, so " 4" is accepted, but "4 " leaves end on the space and
    // fails. An empty text would leave end on its terminator with n equal to 0, so it is rejected
    // by the emptiness test instead.
    const std::string& jobs = given.value;
    char* end = nullptr;
    const long n = std::strtol(jobs.c_str(), &end, 10);
    if (jobs.empty() || *end != '\0' || n < row.low || n > row.high)
        throw UsageError("-j must be a whole number from " + std::to_string(row.low) + " to " +
                         std::to_string(row.high) + ", not '" + jobs + "'");
    // The range check above bounds n within the row's range, so this narrowing keeps the value.
    return static_cast<int>(n);
}

std::vector<std::string> MethodWords()
{
    std::vector<std::string> words;
    // The words follow AllMethods() order, which is what lets --method use the word's index to
    // take its entry from that table.
    for (const methods::MethodInfo& method : methods::AllMethods()) words.emplace_back(method.name);
    return words;
}

std::vector<std::string> GlassesWords()
{
    std::vector<std::string> words;
    // Same order as kGlasses, so --glasses can index that array with the word's position.
    for (const methods::GlassesInfo& glasses : methods::kGlasses) words.emplace_back(glasses.name);
    return words;
}

// In the order of formats::StereoLayout; the settings key names them so too.
constexpr const char* kLayoutNames[] = {"none", "sbs", "cross", "over-under", "under-over"};
// Leaves "none" out of the accepted words, so --layout none is a usage error.
std::vector<std::string> LayoutWords() { return {std::begin(kLayoutNames) + 1, std::end(kLayoutNames)}; }
// Index 1 means deflate to the --compress row.
std::vector<std::string> CompressWords() { return {"none", "deflate"}; }
// Splits the '|'-separated names. With "anaglyph|sbs", the first bar is at 8 and gives "anaglyph";
// the second search finds none, so the end (12) gives "sbs", and start becomes 13 and ends the
// loop.
std::vector<std::string> OutputLayoutWords()
{
    std::vector<std::string> words;
    std::string names = formats::OutputLayoutNames();
    // The "<=" lets the text after the last bar through as a word; an empty name list yields one
    // empty word.
    for (std::size_t start = 0; start <= names.size();) {
        const std::size_t bar = std::min(names.find('|', start), names.size());
        words.push_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    return words;
}
// The order matters: the --match row treats index 0 as Match::Position and any other index as
// Match::Name.
std::vector<std::string> MatchWords() { return {"position", "name"}; }
// One word only, used by help and completion; the --window row checks the value itself.
std::vector<std::string> WindowWords() { return {"auto"}; }

// The written formats' extensions without their dots: bmp, png, tif ...
std::vector<std::string> FormatWords()
{
    std::vector<std::string> words;
    // Splits a ", "-separated list and drops each leading dot: ".bmp, .png" gives "bmp" and "png".
    const std::string list = formats::OutputExtensionList();
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(", ", start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        if (!word.empty() && word[0] == '.') word.erase(0, 1);
        words.push_back(word);
        // Skips the two-character separator; after the last word, end equals the size, so start
        // passes it and the loop stops.
        start = end + 2;
    }
    return words;
}

// Only name and apply are set here; the chained calls after each Option(...) fill the other
// fields. Being constexpr lets kRows and the static_assert below be worked out at compile time.
constexpr OptionRow Option(const char* name, ApplyOption apply)
{
    OptionRow row;
    row.name = name;
    row.apply = apply;
    return row;
}

// Rows marked with both bits are found by FindOption for a run and for --evaluate alike.
constexpr unsigned kForBoth = kForRun | kForEvaluate;

// The table. Within a section, --help lists the rows in this order; the
// evaluation's message names its options in this order too. A new option is
// a row here and its use; one that changes the result also adds its part at
// the end of kKeyParts (checked at compile time). The tests check that the
// man page has an entry for it and the completion completes its value.
constexpr OptionRow kRows[] = {
    // Pairs
    Option("dir", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.stereoDir = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::Folder, "FOLDER")
        .Help(Section::Pairs, "every .mpo and .jps file of the folder (any letter\n"
                              "case; with --layout every picture), each a pair by\n"
                              "itself, sorted as --left-dir sorts"),
    Option("output", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.output = NonEmpty(g); })
        .Short('o')
        .Value(Argument::Required, ValueKind::File, "FILE")
        .Help(Section::Pairs, "the result of a single pair, written as given (no\n"
                              "extension is added) in the format its extension\n"
                              "names; - writes it to standard output (see Results)"),
    Option("pairs", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.pairsFile = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::File, "LISTFILE")
        .Help(Section::Pairs, "one pair per line: LEFT<tab>RIGHT,\n"
                              "LEFT<tab>RIGHT<tab>OUTPUT or STEREO_FILE; empty lines\n"
                              "and lines that start with # are skipped; names are\n"
                              "used as written (relative ones from the current\n"
                              "folder); - reads the list from standard input"),
    Option("left-dir", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.leftDir = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::Folder, "FOLDER")
        .Help(Section::Pairs, "pairs made of the .bmp, .jpg, .jpeg, .png, .tif and\n"
                              ".tiff files (any letter case; hidden files and\n"
                              "subfolders are left out) of the two folders, each list\n"
                              "sorted as the file list window does: by the locale's\n"
                              "collation (LC_COLLATE) of the lower-cased names"),
    Option("right-dir", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.rightDir = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::Folder, "FOLDER")
        .Help(Section::Pairs, nullptr)
        .Entry(HelpEntry::WithPrevious),
    Option("match",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // Word has already rejected anything but the two listed words.
               c.line.match = Word(row, g) == 0 ? Match::Position : Match::Name;
           })
        .Value(Argument::Required, ValueKind::Words, "position|name")
        .Words(MatchWords)
        .Default("position")
        .Help(Section::Pairs, "folders paired by position in the sorted lists, as\n"
                              "the list window does (default), or by name: the same\n"
                              "name without extension, else names that differ only in\n"
                              "a left/right mark at the end (_l/_r, -L/-R, .left/.right\n"
                              "...); pictures without a partner are listed, not made")
        .After("  A result without a name of its own goes into the right picture's folder as\n"
               "  LEFTNAME_RIGHTNAME.bmp, as in the file list window's batch run.\n"),
    Option("out-dir", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.outDir = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::Folder, "FOLDER")
        .Help(Section::Pairs, "put those results into FOLDER instead (made if missing)")
        .After("  In a folder, an .mpo or .jps file is a pair by itself, made after the others.\n"),

    // Files holding both views
    Option("layout",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // The index is turned back into a word and then into a StereoLayout by name, so the
               // entry skipped at the front of kLayoutNames does not shift the mapping.
               c.line.stereo.layout = *formats::StereoLayoutNamed(row.words()[Word(row, g)]);
           })
        .Value(Argument::Required, ValueKind::Words, "LAYOUT")
        .Words(LayoutWords)
        .Help(Section::StereoFiles, "cut any picture: sbs (left view on the left half),\n"
                                    "cross (right view on the left half), over-under (left\n"
                                    "view on top) or under-over (right view on top)")
        .ChangesResult(),
    Option("half", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.stereo.half = true; })
        .Help(Section::StereoFiles, "the views are half width (side by side) or half height\n"
                                    "(one over the other): stretch them back to full size;\n"
                                    "with an --output-layout of two views in one picture\n"
                                    "(sbs, cross, over-under, under-over) or a .jps result,\n"
                                    "the result's views are halved instead, as 3D\n"
                                    "televisions take them")
        .ChangesResult(),

    // Results
    Option("quality",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // Number keeps the value within 1..100, so the cast to int loses nothing.
               c.line.results.write.quality = static_cast<int>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(1, 100)
        .Default("95")
        .Help(Section::Results, "JPEG quality, {range} (default {default})")
        .ChangesResult(),
    Option("jpeg-rgb", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.results.write.jpegRgb = true; })
        .Help(Section::Results, "JPEG stored as R, G, B instead of YCbCr: no colour of\n"
                                "one eye's view leaks into the other eye's channels")
        .ChangesResult(),
    Option("compress",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // Only the word at index 1 ("deflate") turns compression on; "none" turns it off
               // again if given later.
               c.line.results.write.compress = Word(row, g) == 1;
           })
        .Value(Argument::Required, ValueKind::Words, "none|deflate")
        .Words(CompressWords)
        .Default("none")
        .Help(Section::Results, "TIFF compression (default {default})")
        .ChangesResult(),
    Option("format",
           [](ParsedCall& c, const OptionRow&, const GivenOption& g) {
               // The value is checked by OutputFormatNamed, not by Word, so this row's word list
               // is not what rejects a value; an empty result is turned into the usage error
               // below.
               c.line.results.standardOutput = formats::OutputFormatNamed(g.value);
               if (!c.line.results.standardOutput)
                   throw UsageError(g.name + " must be one of " + formats::OutputExtensionList() + ", not '" +
                                    g.value + "'");
           })
        .Value(Argument::Required, ValueKind::Words, "FORMAT")
        .Words(FormatWords)
        .Help(Section::Results, "with -o -: the format of standard output, bmp, png,\n"
                                "tif, tiff, jpg, jpeg, jps, mpo or gif (a leading dot\n"
                                "is allowed)"),
    Option("output-layout",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // The value must match an OutputLayoutWords word exactly before the name lookup, so
               // the lookup's result is only dereferenced for a listed name; the message lists
               // them with commas.
               const std::vector<std::string> words = row.words();
               const auto found = std::find(words.begin(), words.end(), g.value);
               if (found == words.end())
                   throw UsageError(g.name + " must be one of " + Listed(words, ", ") + ", not '" + g.value + "'");
               c.line.results.layout = *formats::OutputLayoutNamed(g.value);
               // Recorded on its own because --output-layout anaglyph leaves the layout equal to
               // its default, yet was still given.
               c.line.outputLayoutGiven = true;
           })
        .Value(Argument::Required, ValueKind::Words, "LAYOUT")
        .Words(OutputLayoutWords)
        .Default("anaglyph")
        .Help(Section::Results, "what the result shows, after the offsets, the\n"
                                "alignment and the stereo window: anaglyph (default);\n"
                                "the two views in one picture: sbs (left view on the\n"
                                "left), cross (left view on the right), over-under\n"
                                "(left view on top), under-over; one view: left, right;\n"
                                "interlaced for 3D monitors (left view on the even rows\n"
                                "or columns, row 0 first): rows, columns, checkerboard;\n"
                                "wiggle, the views in turn as an animated .gif or .png")
        .ChangesResult(),
    Option("wiggle-ms",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // The range is checked by Number against kMinWiggleMs..kMaxWiggleMs.
               c.line.results.write.frameMilliseconds = static_cast<int>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(kMinWiggleMs, kMaxWiggleMs)
        .Default("150")
        .Help(Section::Results, "how long a wiggle shows each view, {range} ms\n"
                                "(default {default})")
        .ChangesResult(),

    // The window's controls
    Option("level",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // The 0..100 range fits in std::uint8_t.
               c.line.recipe.level = static_cast<std::uint8_t>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(0, 100)
        .Default("100")
        .Help(Section::Controls, "join level, {range} (default {default})")
        .ChangesResult(),
    Option("dx",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // dxGiven is what lets the settings key tell "--dx 0" apart from no --dx at all.
               c.line.recipe.dx = static_cast<int>(Number(row, g));
               c.line.stereo.dxGiven = true;
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(kMinOffset, kMaxOffset)
        .Default("0")
        .Help(Section::Controls, "horizontal offset of the right picture,\n"
                                 "{range} (default {default})")
        .ChangesResult(),
    Option("dy",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // Checked against kMinOffset..kMaxOffset, the same range as --dx.
               c.line.recipe.dy = static_cast<int>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(kMinOffset, kMaxOffset)
        .Default("0")
        .Help(Section::Controls, "vertical offset, {range} (default {default})")
        .ChangesResult(),
    Option("shift",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // The 0..255 range fits in uint8_t; the setting holds an optional value, so --shift
               // 0 still differs from the default "none" in the settings key.
               c.line.recipe.shift = static_cast<std::uint8_t>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(0, 255)
        .Default("none")
        .Help(Section::Controls, "afterwards, the level shift by N, {range} (default: {default})")
        .ChangesResult(),

    // Alignment
    Option("align",
           [](ParsedCall& c, const OptionRow&, const GivenOption& g) {
               // hasValue separates "--align" from "--align=...", so "--align=" with an empty
               // value is rejected like any other text that is not "try".
               if (g.hasValue && g.value != "try")
                   throw UsageError("--align takes no value or =try, not '" + g.value + "'");
               // Plain --align gives Mode::On; --align=try gives Mode::Try, which the help
               // describes as making the pair unaligned with a warning.
               c.line.align.mode = g.hasValue ? AlignSettings::Mode::Try : AlignSettings::Mode::On;
           })
        .Value(Argument::Optional, ValueKind::None, nullptr)
        .Help(Section::Alignment, "find how much higher, turned and larger the right\n"
                                  "picture is than the left, correct it (the depth, sideways,\n"
                                  "is kept) and cut both to their common area; a pair\n"
                                  "without a trustworthy fit (a blank picture, pictures of\n"
                                  "different scenes) fails")
        .After("  --align=try          the same, but such a pair is made unaligned, with a\n"
               "                       warning\n")
        .ChangesResult(),
    Option("perspective", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.align.perspective = true; })
        .Help(Section::Alignment, "with --align or --card: also correct keystone (cameras\n"
                                  "turned towards each other or tilted) by a perspective\n"
                                  "fit of the right picture's rows, kept only where it\n"
                                  "brings points it was not made from closer to their\n"
                                  "rows than the plain fit (a warning otherwise)")
        .ChangesResult(),
    Option("window",
           [](ParsedCall& c, const OptionRow&, const GivenOption& g) {
               // Only "auto" is accepted; later occurrences cannot turn it off again.
               if (g.value != "auto") throw UsageError("--window takes auto, not '" + g.value + "'");
               c.line.align.windowAuto = true;
           })
        .Value(Argument::Required, ValueKind::Words, "auto")
        .Words(WindowWords)
        .Help(Section::Alignment, "also move the right picture sideways so that the nearest\n"
                                  "matched point lies on the screen (nothing comes out of\n"
                                  "the frame); warns when the depth range exceeds 1/30 of\n"
                                  "the width")
        .ChangesResult(),
    Option("window-margin",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // A per-mille share of the width, from 0 to kMaxWindowMargin.
               c.line.align.windowMarginPerMille = static_cast<int>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(0, kMaxWindowMargin)
        .Default("0")
        .Help(Section::Alignment, "with --window auto: the nearest point N per mille of the\n"
                                  "width behind the screen, {range} (default {default})")
        .ChangesResult(),
    Option("card", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.card = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::File, "SCAN -o OUT")
        .Help(Section::Alignment, "a scanned stereograph card: find its two photographs,\n"
                                  "straighten and cut them out, align them as --align does")
        .ChangesResult(),
    Option("card-boxes",
           [](ParsedCall& c, const OptionRow&, const GivenOption& g) {
               // A parse failure of the box list is turned into a UsageError that starts with the
               // option and value, so it is reported like any other bad call.
               try {
                   c.line.cardBoxes = pipeline::ParseCardBoxes(g.value);
               } catch (const pipeline::CardBoxesError& error) {
                   throw UsageError(g.name + " " + g.value + ": " + error.what());
               }
           })
        .Value(Argument::Required, ValueKind::Number, "X,Y,W,H,X,Y,W,H")
        .Help(Section::Alignment, "with --card: cut the photographs at these boxes instead\n"
                                  "of searching: each box's top left pixel, width and\n"
                                  "height in scan pixels, the left photograph's first;\n"
                                  "X,Y,W,H,DEG for each turns the boxes counterclockwise\n"
                                  "by DEG degrees about their centres (at most 45)")
        .ChangesResult(),
    Option("report", [](ParsedCall& c, const OptionRow&, const GivenOption& g) { c.line.report = NonEmpty(g); })
        .Value(Argument::Required, ValueKind::File, "FILE")
        .Help(Section::Alignment, "add one JSON line per pair to FILE: left, right (or\n"
                                  "file, for a file holding both views), output,\n"
                                  "status (ok, failed, skipped, unpaired), reason,\n"
                                  "seconds; several processes may add to one file at\n"
                                  "once (a line is one write, under a lock); for an aligned pair dy_px,\n"
                                  "rotation_deg (counterclockwise), scale, matches,\n"
                                  "residual_dy_rms_px, matches_found, held_out_matches,\n"
                                  "held_out_dy_before_px, held_out_dy_px (median |dy| of\n"
                                  "points the fit was not made from, before and after\n"
                                  "it); with --perspective perspective (yes, no) and\n"
                                  "held_out_p90_similarity_px, held_out_p90_perspective_px\n"
                                  "(90th percentile of the same, by either fit); with\n"
                                  "--window auto window_shift_px\n"
                                  "and disparity_near_pct, disparity_far_pct,\n"
                                  "disparity_range_pct (of the width); for a card\n"
                                  "card_tilt_deg, left_photo, right_photo (corners in scan\n"
                                  "pixels: top left, top right, bottom right, bottom left)"),

    // Methods
    Option("method",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // Stores a pointer into the AllMethods() table, at the index that the word has in
               // MethodWords.
               c.line.recipe.method.method = &methods::AllMethods()[Word(row, g)];
               // methodGiven marks an explicit --method, as opposed to the default method left in
               // place.
               c.methodGiven = true;
           })
        .Value(Argument::Required, ValueKind::Words, "NAME")
        .Words(MethodWords)
        .Default("color")
        .Help(Section::Methods, "{words} (default {default})")
        .ChangesResult(),
    Option("glasses",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // As with --method, glassesGiven marks that glasses were given explicitly.
               c.line.recipe.method.glasses = methods::kGlasses[Word(row, g)].glasses;
               c.glassesGiven = true;
           })
        .Value(Argument::Required, ValueKind::Words, "NAME")
        .Words(GlassesWords)
        .Default("red-cyan")
        .Help(Section::Methods, "{words} (default {default})")
        .ChangesResult()
        .For(kForBoth),
    // A run reads the file once the whole call is known to be right; an
    // evaluation reads it at once.
    Option("matrix",
           [](ParsedCall& c, const OptionRow&, const GivenOption& g) {
               // This branch relies on the command already being known when the row is applied.
               // For --evaluate the file is read here, so its errors come out during parsing; a
               // run only stores a non-empty name.
               if (c.line.command == Command::Evaluate) {
                   c.line.recipe.method.matrix = ReadMatrixFile(g.value);
                   c.line.matrixFile = g.value;
               } else {
                   c.line.matrixFile = NonEmpty(g);
               }
           })
        .Value(Argument::Required, ValueKind::File, "FILE")
        .Help(Section::Methods, "your own weights: six rows of three numbers separated\n"
                                "by spaces or commas, the left matrix's rows R, G, B\n"
                                "and then the right's, each row's columns r, g, b;\n"
                                "instead of --method and --glasses")
        .ChangesResult()
        .For(kForBoth),
    Option("swap", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.recipe.swap = true; })
        .Help(Section::Methods, "exchange the two pictures first (the offsets then\n"
                                "move the picture given first)")
        .ChangesResult()
        .For(kForBoth),
    Option("json", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.json = true; })
        .Help(Section::Evaluate, nullptr)
        .Entry(HelpEntry::InCommand)
        .For(kForEvaluate),

    // Running
    Option("jobs",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // --evaluate takes the lenient strtol reader, which accepts "-j ' 4'"; a run takes
               // WholeNumber, which rejects the leading space. Both check the range 1..kMaxJobs.
               c.line.jobs = c.line.command == Command::Evaluate ? EvaluationJobs(row, g)
                                                                 : static_cast<int>(Number(row, g));
           })
        .Short('j')
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(1, kMaxJobs)
        .Default("one per core")
        .Help(Section::Running, "make N pairs at once (default: {default}); a single\n"
                                "pair uses two cores when it may")
        .For(kForBoth),
    Option("quiet", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.quiet = true; })
        .Short('q')
        .Help(Section::Running, "no progress line (it is only drawn on a terminal), no\n"
                                "summary line at the end, no shard line"),
    Option("help", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.command = Command::Help; })
        .Short('h')
        .Help(Section::Running, "this text"),
    Option("version", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.command = Command::Version; })
        .Short('V')
        .Help(Section::Running, "the version"),

    // Many pairs on many machines
    Option("shard", [](ParsedCall& c, const OptionRow& row, const GivenOption& g) { ReadShard(row, g, c.line); })
        .Value(Argument::Required, ValueKind::Number, "K/N")
        .Range(1, kMaxShards)
        .Help(Section::Shards, "make only the pairs at positions K, K+N, K+2N ... (from\n"
                               "0) of the list, in its order (folders: the sorted left\n"
                               "list); without it, a Slurm array job's\n"
                               "SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN,\n"
                               "SLURM_ARRAY_TASK_COUNT (and _STEP) give K and N"),
    Option("shard-count",
           [](ParsedCall& c, const OptionRow& row, const GivenOption& g) {
               // This is a separate field from shardCount set by --shard, and has the same
               // 1..kMaxShards range.
               c.line.shardCountOnly = static_cast<int>(Number(row, g));
           })
        .Value(Argument::Required, ValueKind::Number, "N")
        .Range(1, kMaxShards)
        .Help(Section::Shards, "with a Kubernetes Indexed Job: K is JOB_COMPLETION_INDEX"),
    Option("skip-existing", [](ParsedCall& c, const OptionRow&, const GivenOption&) { c.line.skipExisting = true; })
        .Help(Section::Shards, "skip pairs whose result a run with --skip-existing made\n"
                               "from the same inputs (size and modification time) with\n"
                               "the same settings, and which is unchanged since; kept in\n"
                               ".zorvel-made in the result's folder"),

    // Measured quality: the command and its entry.
    Option("evaluate", [](ParsedCall&, const OptionRow&, const GivenOption&) {})
        .Value(Argument::None, ValueKind::None, "LEFT RIGHT [--glasses G] [--matrix FILE] [--swap] [--json] [-j N]")
        .Help(Section::Evaluate, "makes the pair's anaglyph with every method and reports,\n"
                                 "under a viewing model (an sRGB LCD, Kodak Wratten lenses,\n"
                                 "the CIE 1931 observer), each eye's crosstalk in %, the\n"
                                 "colour error CIEDE2000 (mean, 95th percentile) and the\n"
                                 "rivalry (mean L* gap between the eyes); --json prints a\n"
                                 "list of objects; --matrix adds a row for those weights")
        .For(kForEvaluate)
        .Selects(Command::Evaluate),
};

// The settings key of --skip-existing: one line of text that a stored
// record's settings are compared with. Its parts stay in this order and
// keep their text, or every stored record would stop matching; a new part
// adds nothing while its option has its default, for the same reason.
struct KeyPart {
    // Must equal the name of a kRows row; KeyMatchesRows compares them at compile time.
    const char* option;
    // Returns the part's text, starting with a space, or an empty string when the part adds
    // nothing.
    std::string (*text)(const CommandLine& line);
};

// Indexed by the integer value of align.mode, so this order must follow the enumerators of
// AlignSettings::Mode.
const char* const kAlignModes[] = {"off", "on", "try"};

// The left matrix's rows, then the right's, each weight followed by a comma: 18 numbers for two
// 3x3 matrices. "%.17g" is enough digits for each double to be told apart from its neighbours, so
// weights that differ in their last bit give different keys; 32 bytes hold the longest such number
// and its comma.
std::string MatrixWeights(const methods::MethodMatrix& matrix)
{
    std::string key;
    for (const auto* half : {&matrix.left, &matrix.right})
        for (const auto& row : *half)
            for (const double weight : row) {
                char number[32];
                std::snprintf(number, sizeof number, "%.17g,", weight);
                key += number;
            }
    return key;
}

// Each part's text starts with a space; SettingsKey drops only the first character, which is the
// leading space of the level part, a part that is never empty.
constexpr KeyPart kKeyParts[] = {
    {"level", [](const CommandLine& l) { return " level=" + std::to_string(l.recipe.level); }},
    {"dx", [](const CommandLine& l) { return " dx=" + std::to_string(l.recipe.dx); }},
    {"dy", [](const CommandLine& l) { return " dy=" + std::to_string(l.recipe.dy); }},
    {"shift",
     [](const CommandLine& l) {
         // The optional shift is written as "none" when empty, so "shift=0" and "shift=none" stay
         // distinct.
         return " shift=" + (l.recipe.shift ? std::to_string(*l.recipe.shift) : std::string("none"));
     }},
    {"align", [](const CommandLine& l) { return std::string(" align=") + kAlignModes[static_cast<int>(l.align.mode)]; }},
    {"window", [](const CommandLine& l) { return std::string(" window=") + (l.align.windowAuto ? "auto" : "off"); }},
    {"window-margin", [](const CommandLine& l) { return " margin=" + std::to_string(l.align.windowMarginPerMille); }},
    {"card", [](const CommandLine& l) { return std::string(" card=") + (l.card.empty() ? "no" : "yes"); }},
    // The user's weights stand instead of the method.
    {"method",
     [](const CommandLine& l) {
         // With a matrix file the method name is left out; glasses and swap are still written by
         // their own parts.
         return l.recipe.method.matrix ? std::string() : " method=" + std::string(l.recipe.method.method->name);
     }},
    {"glasses",
     [](const CommandLine& l) { return " glasses=" + std::string(methods::InfoOf(l.recipe.method.glasses).name); }},
    {"swap", [](const CommandLine& l) { return std::string(" swap=") + (l.recipe.swap ? "yes" : "no"); }},
    {"matrix",
     [](const CommandLine& l) {
         // Written only with a matrix file, so keys made without one keep their old text.
         return l.recipe.method.matrix ? " matrix=" + MatrixWeights(*l.recipe.method.matrix) : std::string();
     }},
    // From here on, only what differs from the defaults: these came later,
    // and records made before them still hold.
    {"quality",
     [](const CommandLine& l) {
         // Compared with a default-built WriteOptions, so only a quality other than that default
         // extends the key.
         return l.results.write.quality != formats::WriteOptions{}.quality
                    ? " quality=" + std::to_string(l.results.write.quality)
                    : std::string();
     }},
    {"jpeg-rgb", [](const CommandLine& l) { return std::string(l.results.write.jpegRgb ? " jpeg=rgb" : ""); }},
    {"compress", [](const CommandLine& l) { return std::string(l.results.write.compress ? " compress=deflate" : ""); }},
    {"layout",
     [](const CommandLine& l) {
         // kLayoutNames is indexed by the enum value here, so its order must follow
         // formats::StereoLayout.
         return l.stereo.layout != formats::StereoLayout::None
                    ? std::string(" layout=") + kLayoutNames[static_cast<int>(l.stereo.layout)]
                    : std::string();
     }},
    {"half", [](const CommandLine& l) { return std::string(l.stereo.half || l.results.half ? " half=yes" : ""); }},
    // A file's own offset is used unless --dx is given: --dx 0 then differs
    // from no --dx.
    {"dx",
     [](const CommandLine& l) {
         // Worked case: no --dx writes only "dx=0" from the earlier part; "--dx 0" writes "dx=0
         // ... dx=given". "--dx 12" adds no marker, because "dx=12" already differs from the
         // default.
         return std::string(l.stereo.dxGiven && l.recipe.dx == kQuickRecipe.dx ? " dx=given" : "");
     }},
    {"output-layout",
     [](const CommandLine& l) {
         // The layout name is written only when it differs from Anaglyph, the default.
         return l.results.layout != formats::OutputLayout::Anaglyph
                    ? " output-layout=" + std::string(formats::OutputLayoutName(l.results.layout))
                    : std::string();
     }},
    {"wiggle-ms",
     [](const CommandLine& l) {
         // Written only when the frame time differs from the WriteOptions default.
         return l.results.write.frameMilliseconds != formats::WriteOptions{}.frameMilliseconds
                    ? " wiggle-ms=" + std::to_string(l.results.write.frameMilliseconds)
                    : std::string();
     }},
    {"perspective", [](const CommandLine& l) { return std::string(l.align.perspective ? " perspective=yes" : ""); }},
    {"card-boxes",
     [](const CommandLine& l) {
         // The boxes are written back as text by CardBoxesText, only when --card-boxes was given.
         return l.cardBoxes ? " card-boxes=" + pipeline::CardBoxesText(*l.cardBoxes) : std::string();
     }},
};

// A constexpr string equality test. It walks both strings while their characters agree, and they
// are equal only if both then end together: "dx" against "dxy" stops with 'y' left over and gives
// false.
constexpr bool SameName(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Every row that changes the result has a part of the key, and only those do.
constexpr bool KeyMatchesRows()
{
    // First direction: each row's ChangesResult flag must match whether some key part names it. A
    // result-changing row without a part fails the build.
    for (const OptionRow& row : kRows) {
        bool inKey = false;
        for (const KeyPart& part : kKeyParts) inKey = inKey || SameName(part.option, row.name);
        if (inKey != row.changesResult) return false;
    }
    // Second direction: each key part must name a row that changes the result, so a misspelt
    // option name fails the build. "dx" may have two parts, since both name the same row.
    for (const KeyPart& part : kKeyParts) {
        bool changes = false;
        for (const OptionRow& row : kRows) changes = changes || (SameName(part.option, row.name) && row.changesResult);
        if (!changes) return false;
    }
    return true;
}
// Evaluated at compile time over the constexpr kRows and kKeyParts.
static_assert(KeyMatchesRows(), "an option that changes the result needs a part of the settings key, and only such an option has one");

// --help's parts: a heading, text before the rows, text after them.
struct HelpSectionInfo {
    // Which rows of kRows appear under this heading, selected by their section field.
    Section section;
    const char* heading;
    const char* before;
    // Printed after the section's rows, before any generated text.
    const char* after;
    std::string (*generated)();  // text after all that, made from other tables
};

// Text wrapped to 79 columns, every line indented.
std::string Wrapped(const std::string& text, std::size_t indent)
{
    // Greedy word wrap. A word is moved to a new line only when the line already holds a word, so
    // a single word longer than the width still goes out whole on its own line. Empty text gives
    // one line of indent only.
    std::string out;
    std::string line(indent, ' ');
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 counts the space that joins the word to what the line already holds.
        if (line.size() > indent && line.size() + 1 + word.size() > 79) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        line += (line.size() > indent ? " " : "") + word;
        // Moves past the space; at the last word start goes past the end and the loop stops.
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

// The methods' rules and matrices, from the method table.
std::string MethodsHelp()
{
    // The general rules come first, wrapped at indent 2, then each method's formula from the
    // method table.
    std::string text =
        Wrapped("The glasses give each eye its channels: red-cyan left R, right G and B; green-magenta left G, "
                "right R and B; amber-blue left R and G, right B. Luminance and matrices work in linear light: "
                "values decoded with the sRGB curve, Y = 0.2126 R + 0.7152 G + 0.0722 B, results clamped to "
                "[0, 1], encoded with the sRGB curve and rounded.",
                2);
    for (const methods::MethodInfo& method : methods::AllMethods()) {
        text += Wrapped(std::string(method.name) + ": " + method.formula + ".", 2);
        // Only methods whose rule is Matrix print their matrices.
        if (method.rule != methods::MethodRule::Matrix) continue;
        for (const methods::GlassesInfo& glasses : methods::kGlasses) {
            // The matrices are indexed by the glasses' enum value and dereferenced, so each
            // matrix-rule method must have a matrix for every entry of kGlasses.
            const methods::MethodMatrix& m = *method.matrices[static_cast<std::size_t>(glasses.glasses)];
            text += "    " + std::string(glasses.name) + ":\n      ML = " + Weights(m.left) + "\n      MR = " +
                    Weights(m.right) + "\n";
        }
    }
    return text;
}

// Found by section in HelpSectionText; each section that text is asked for needs an entry here.
// Only Methods has generated text, made from the method table.
const HelpSectionInfo kHelpSections[] = {
    {Section::Pairs, "Pairs:",
     "  LEFT RIGHT           one pair; the result goes to -o, or else where a batch\n"
     "                       would put it (see below); - reads one of the two from\n"
     "                       standard input (a pipe too), and needs -o\n"
     "  STEREO_FILE          one file holding both views (see below); the result\n"
     "                       goes to -o, or else beside it as NAME_anaglyph.bmp\n"
     "  STEREO_FILE...       several names that are all .mpo or .jps files (any\n"
     "                       pictures with --layout): one anaglyph of each, as\n"
     "                       NAME_anaglyph.bmp; two of them with -o are LEFT RIGHT\n"
     "                       (the first picture of each, with a warning); stereo\n"
     "                       files and plain pictures mixed make the call wrong\n",
     "", nullptr},
    {Section::StereoFiles, "Files holding both views:",
     "  MPO                  (stereo cameras, Nintendo 3DS) the first picture is the\n"
     "                       left view, the next that is neither a large thumbnail\n"
     "                       nor an HDR gain map the right view; Fujifilm's\n"
     "                       parallax is used as --dx unless --dx is given\n"
     "  JPS                  cut as its descriptor says; without one, side by side\n"
     "                       with the right view first (cross-eyed)\n",
     "  A file holding one view only fails: \"holds one picture, not a stereo pair\";\n"
     "  the message suggests --layout sbs or cross when the picture is at least\n"
     "  twice as wide as high, over-under or under-over when twice as high as wide.\n",
     nullptr},
    {Section::Results, "Results, in the format the result's extension names (any letter case):",
     "  .bmp                 32-bit Windows bitmap, as the window writes it\n"
     "  .png                 24-bit RGB, lossless\n"
     "  .tif, .tiff          24-bit RGB, lossless\n"
     "  .jpg, .jpeg          baseline JPEG, colour at full resolution (4:4:4)\n"
     "  .jps                 the views side by side in one JPEG (cross-eyed unless\n"
     "                       --output-layout says otherwise), with a JPS descriptor\n"
     "  .mpo                 the left and the right view as two JPEGs with an MP\n"
     "                       index, the first source picture's Exif carried over\n"
     "  .gif                 only with --output-layout wiggle\n"
     "  Any other extension makes the call wrong. Time for a 24-megapixel JPEG\n"
     "  pair on two cores, as a multiple of a bitmap result's: PNG about 2, JPEG\n"
     "  about 1.5, TIFF with --compress deflate about 6.\n",
     "", nullptr},
    {Section::Controls, "The window's controls:", "",
     "  With every method the right pixel beside left pixel (x, y) is the one at\n"
     "  (x + dx, y + dy), black outside the picture; the level scales each result\n"
     "  channel by N / 100 (remainder dropped); the shift comes last.\n",
     nullptr},
    {Section::Alignment, "Alignment:", "", "", nullptr},
    {Section::Methods, "Methods:", "", "", MethodsHelp},
    {Section::Running, "Running:", "", "", nullptr},
    {Section::Shards, "Many pairs on many machines:", "",
     R"(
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
)",
     nullptr},
    {Section::Evaluate, "Measured quality:", "", "", nullptr},
};

// The row's help text with its range, default and words put in.
std::string Filled(const OptionRow& row)
{
    // Turns a row's help text into the printed text: "JPEG quality, {range} (default {default})"
    // becomes "JPEG quality, 1..100 (default 95)" for --quality.
    std::string text = row.help;
    const auto put = [&text](const std::string& field, const std::string& value) {
        // The search resumes after the inserted value, so a value that contained the field itself
        // would not be replaced again.
        for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
            text.replace(at, field.size(), value);
    };
    if (row.HasRange()) put("{range}", std::to_string(row.low) + ".." + std::to_string(row.high));
    if (row.defaultText) put("{default}", row.defaultText);
    // "{words}" is filled only for rows with a words function, giving e.g. the method names joined
    // as "a, b or c".
    if (row.words) put("{words}", Listed(row.words()));
    return text;
}

// "-j, --jobs N", "--card SCAN -o OUT", "zorvel-cli --evaluate LEFT RIGHT ...".
std::string Label(const OptionRow& row)
{
    // Examples: "-j, --jobs N" for jobs; "--align" alone, since its value name is null.
    std::string label = std::string("--") + row.name;
    if (row.shortName) label = std::string("-") + row.shortName + ", " + label;
    // A row that selects a command other than Run is shown as a whole call: "zorvel-cli --evaluate
    // LEFT RIGHT ...".
    if (row.selects != Command::Run) label = "zorvel-cli " + label;
    if (row.valueName) label += std::string(" ") + row.valueName;
    return label;
}

// Where entry text begins, and the width the reference text is kept within.
constexpr std::size_t kTextColumn = 23;
constexpr std::size_t kWidth = 79;

// One entry: the names on the left, the text beside them from column 23.
// A name too long for its column has the text two spaces after it, or on
// the next line when the two do not fit in 79 columns.
std::string Entry(const std::vector<std::string>& names, const std::string& text)
{
    // Splits the text at newlines, always keeping the piece after the last one, so a text without
    // a newline gives one line.
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::string out;
    // As many output lines as the longer of names and text lines: extra names get no text beside
    // them, and extra text lines get an empty name.
    for (std::size_t i = 0; i < std::max(names.size(), lines.size()); ++i) {
        const std::string name = i < names.size() ? "  " + names[i] : std::string();
        const std::string line = i < lines.size() ? lines[i] : std::string();
        // A name plus its two leading spaces needs at least two spaces before column 23. "  -j,
        // --jobs N" is 14 characters, so 9 spaces pad it; a longer name shares its line only if
        // the text still fits in 79 columns.
        if (name.size() + 2 <= kTextColumn)
            out += name + std::string(kTextColumn - name.size(), ' ') + line + "\n";
        else if (name.size() + 2 + line.size() <= kWidth)
            out += name + "  " + line + "\n";
        else
            out += name + "\n" + std::string(kTextColumn, ' ') + line + "\n";
    }
    return out;
}

}  // namespace

// Any command other than Evaluate, Help and Version included, checks the run bit.
bool OptionRow::BelongsTo(Command command) const
{
    return (commands & (command == Command::Evaluate ? kForEvaluate : kForRun)) != 0;
}

// "-j" when the row has a short form, else "--output" style.
std::string OptionRow::ShortestName() const
{
    return shortName ? std::string("-") + shortName : std::string("--") + name;
}

// A copy of kRows made on the first call and kept for the whole run; later calls return the same
// vector.
const std::vector<OptionRow>& OptionRows()
{
    static const std::vector<OptionRow> rows(std::begin(kRows), std::end(kRows));
    return rows;
}

// The first row of the given command that matches wins, so "--json" is found only for --evaluate.
const OptionRow* FindOption(const std::string& written, Command command)
{
    for (const OptionRow& row : kRows) {
        if (!row.BelongsTo(command)) continue;
        // A short form must be exactly two characters, "-j"; grouped short options such as "-qj"
        // do not match.
        if (written.size() == 2 && written[0] == '-' && row.shortName && written[1] == row.shortName) return &row;
        // The rest after "--" must equal the name in full, so "--jobs=4" does not match; any
        // "=value" has to be split off before this call. Text shorter than two characters never
        // equals "--".
        if (written.compare(0, 2, "--") == 0 && written.compare(2, std::string::npos, row.name) == 0) return &row;
    }
    return nullptr;
}

std::string HelpSectionText(Section section)
{
    // The find_if result is dereferenced, so the section must have an entry in kHelpSections.
    const HelpSectionInfo& info =
        *std::find_if(std::begin(kHelpSections), std::end(kHelpSections),
                      [section](const HelpSectionInfo& s) { return s.section == section; });
    std::string text = "\n" + std::string(info.heading) + "\n" + info.before;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const OptionRow& row = kRows[i];
        // Rows marked WithPrevious are printed under the row before them, and InCommand rows such
        // as --json get no entry here.
        if (row.section != section || row.entry != HelpEntry::Own) continue;
        std::vector<std::string> names{Label(row)};
        // Collects the WithPrevious rows right after this one, so --right-dir's label appears on
        // the line under --left-dir's entry, which carries the text.
        for (std::size_t k = i + 1; k < std::size(kRows) && kRows[k].entry == HelpEntry::WithPrevious; ++k)
            names.push_back(Label(kRows[k]));
        text += Entry(names, Filled(row));
        if (row.helpAfter) text += row.helpAfter;
    }
    // Order of a section: heading, text before, each entry with its text after, the section's
    // after text, then the generated text.
    text += info.after;
    if (info.generated) text += info.generated();
    return text;
}

std::string SettingsKey(const CommandLine& line)
{
    std::string key;
    for (const KeyPart& part : kKeyParts) key += part.text(line);
    // Every part but the first may be empty, and the empty ones leave no stray spaces; only the
    // level part's leading space needs removing.
    return key.substr(1);  // the first part's space
}

std::string HelpText()
{
    // The usage lines and the introduction, followed by the sections in a fixed order.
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
)";
    // Section::Evaluate is not in this list, so the --evaluate and --json rows do not appear in
    // this text.
    for (const Section section : {Section::Pairs, Section::StereoFiles, Section::Results, Section::Controls,
                                  Section::Alignment, Section::Methods, Section::Running, Section::Shards})
        text += HelpSectionText(section);
    return text;
}

}  // namespace zorvel::cli
