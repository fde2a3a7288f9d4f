// zorvel-cli's option table: every option is in --help, the man page and the
// completion; the options that change the result are those that change the
// settings key, whose text stays that of the records already stored; the
// evaluation is a command of the same parser.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/CommandLine.h"
#include "cli/Evaluation.h"
#include "cli/OptionTable.h"

namespace zorvel::cli {
namespace {

using zorvel::testing::ReadText;
using zorvel::testing::TempFolder;
using zorvel::testing::WriteText;

// Checks the option table from OptionRows() against four things: the --help text, the man page and
// the bash completion read from the source tree under kSourceDir, and the settings key and usage
// errors that ParseCommandLine produces. Each test walks the rows and builds the call or text that
// each row should appear in. The completion test starts bash through popen and shares one scratch
// folder made on the first call. The last test sets POSIXLY_CORRECT for the process and unsets it
// before it returns.
const std::string kSourceDir = ZORVEL_TEST_DATA "/../..";

// The long name is always present and the short name only when shortName is nonzero, so a row
// named "output" with shortName 'o' gives {"--output", "-o"}.
std::vector<std::string> NamesOf(const OptionRow& row)
{
    std::vector<std::string> names{std::string("--") + row.name};
    if (row.shortName) names.push_back(std::string("-") + row.shortName);
    return names;
}

// "--window-margin" as a man page writes it: \-\-window\-margin.
std::string ManSpelling(const std::string& text)
{
    std::string out;
    // Only hyphens change, so a negative range bound such as "-3" comes out as "\-3", which is
    // what the range check below searches for.
    for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// Each word is followed by one space, the last one too, and an empty list gives "". This is the
// same shape that Completed returns, so the two compare directly.
std::string Words(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) text += word + " ";
    return text;
}

TEST(OptionTable, EveryOptionHasAnEntryInHelpAndTheManPage)
{
    // The leading newline lets the first line of the help text match the "\n  --name" search
    // below.
    const std::string help = "\n" + HelpText() + EvaluateHelpText();
    // If the page is empty, no entries are found and the scan of headings would pass with nothing
    // checked, so the test stops here.
    const std::string man = ReadText(kSourceDir + "/data/man/zorvel-cli.1");
    ASSERT_FALSE(man.empty());
    // The man page's entries: the line after each .TP names the options.
    std::vector<std::pair<std::string, std::string>> entries;  // heading, text
    // at points at the newline before ".TP", so at + 5 is the first character of the heading line.
    // The search resumes one past at, so each .TP is visited once.
    for (std::size_t at = man.find("\n.TP\n"); at != std::string::npos; at = man.find("\n.TP\n", at + 1)) {
        const std::size_t headingEnd = man.find('\n', at + 5);
        // The entry's text runs to the next .TP, .SS or .SH request, and other requests such as
        // font changes stay inside it. If there is none, end is npos and substr takes the rest of
        // the page.
        std::size_t end = man.find("\n.", headingEnd);
        while (end != std::string::npos && man.compare(end, 4, "\n.TP") != 0 && man.compare(end, 4, "\n.SS") != 0 &&
               man.compare(end, 4, "\n.SH") != 0)
            end = man.find("\n.", end + 1);
        // For "\n.TP\n\\-\\-dx N\nShift ...", the heading is "\-\-dx N" and the text starts at the
        // newline that ends it.
        entries.emplace_back(man.substr(at + 5, headingEnd - at - 5), man.substr(headingEnd, end - headingEnd));
    }
    // No entry of the man page names an option the program does not have.
    std::set<std::string> names;
    for (const OptionRow& row : OptionRows())
        for (const std::string& name : NamesOf(row)) names.insert(name);
    for (const auto& entry : entries) {
        const std::string& heading = entry.first;
        // Every escaped hyphen in a heading may start an option name, for example "\-o, \-\-output
        // FILE".
        for (std::size_t at = heading.find("\\-"); at != std::string::npos; at = heading.find("\\-", at + 1)) {
            // A hyphen in the middle of a word, such as a value like over\-under, starts no name.
            // Only one at the start of the heading or after a space or quote does.
            if (at > 0 && heading[at - 1] != ' ' && heading[at - 1] != '"') continue;  // over\-under
            std::string name;
            std::size_t end = at;
            // The loop takes letters and escaped hyphens and turns each "\-" back into "-". For
            // "\-\-window\-margin N" it collects "--window-margin" and stops at the space.
            while (end < heading.size() && (std::isalpha(static_cast<unsigned char>(heading[end])) ||
                                            heading.compare(end, 2, "\\-") == 0)) {
                name += heading[end] == '\\' ? '-' : heading[end];
                end += heading[end] == '\\' ? 2 : 1;
            }
            // This skips past the name, so its inner hyphens are not scanned again as new names.
            at = end;
            // A name made only of hyphens is a value, such as "-" for standard output, not an
            // option.
            if (name.find_first_not_of('-') == std::string::npos) continue;  // "-o -"
            // names is a set, so the count is 0 or 1, and 0 means the page documents an option the
            // table lacks.
            EXPECT_EQ(names.count(name), 1u) << "the man page has an entry for " << name;
        }
    }
    for (const OptionRow& row : OptionRows()) {
        SCOPED_TRACE(row.name);
        for (const std::string& name : NamesOf(row)) {
            // In --help: at the start of an entry ("  --dir", "  -o, --output"),
            // or in its command's usage ("[--json]").
            const bool listed = help.find("\n  " + name) != std::string::npos ||
                                help.find(", " + name + " ") != std::string::npos ||
                                (row.selects != Command::Run && help.find("\n  zorvel-cli " + name) != std::string::npos) ||
                                (row.entry == HelpEntry::InCommand && help.find("[" + name + "]") != std::string::npos);
            EXPECT_TRUE(listed) << name << " has no entry in --help";
            bool inMan = false;
            // Any entry whose heading contains the man spelling of the name counts.
            for (const auto& [heading, text] : entries) inMan = inMan || heading.find(ManSpelling(name)) != std::string::npos;
            EXPECT_TRUE(inMan) << name << " has no entry in the man page";
        }
        // A range --help gives is the man page's too (1..100 or 1 to 100).
        if (row.help && std::string(row.help).find("{range}") != std::string::npos) {
            const std::string low = ManSpelling(std::to_string(row.low)), high = ManSpelling(std::to_string(row.high));
            bool shown = false;
            // shown is reassigned for each matching heading, so the last entry that names the
            // option decides. With low 1 and high 100, the text must hold "1..100" or "1 to 100".
            for (const auto& [heading, text] : entries)
                if (heading.find(ManSpelling(std::string("--") + row.name)) != std::string::npos)
                    shown = text.find(low + ".." + high) != std::string::npos ||
                            text.find(low + " to " + high) != std::string::npos;
            EXPECT_TRUE(shown) << "the man page's entry gives another range than " << row.low << ".." << row.high;
        }
    }
}

// The completion as bash runs it in a folder holding a picture, a text file
// and a folder: what it offers after the words given.
std::string Completed(const std::vector<std::string>& words)
{
    // The folder and its three entries are made once, when Completed is first called, and reused
    // by every later call.
    static const TempFolder folder;
    static const bool made = [] {
        WriteText(folder / "f.bmp", "");
        WriteText(folder / "notes.txt", "");
        // made is false only if mkdir fails. Each call then reports that through the EXPECT below.
        return std::system(("mkdir -p '" + (folder / "sub") + "'").c_str()) == 0;
    }();
    EXPECT_TRUE(made);
    // The script sources the completion file, moves into the scratch folder and drops those two
    // arguments. The rest becomes COMP_WORDS, so the program path is word 0 and the last given
    // word is the one being completed. The script then calls _zorvel_cli and prints COMPREPLY one
    // entry per line, sorted. "_" fills $0.
    std::string command = "bash -c 'source \"$1\"; cd \"$2\"; shift 2; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                          "_zorvel_cli; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' _ '" +
                          kSourceDir + "/data/completion/zorvel-cli' '" + folder.Dir().string() + "' '" + ZORVEL_CLI_PATH + "'";
    for (const std::string& word : words) command += " '" + word + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "(bash did not start)";
    std::string text;
    char buffer[4096];
    // The whole output is read until fread returns 0 at end of stream.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    std::string offered;
    // Lines are joined with a trailing space each, and empty lines are dropped. An empty COMPREPLY
    // makes printf print one empty line, so the result is "".
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start) offered += text.substr(start, end - start) + " ";
    return offered;
}

TEST(OptionTable, TheCompletionOffersEveryOptionAndItsValues)
{
    // The options offered are those of the table, nothing more.
    std::set<std::string> names;
    for (const OptionRow& row : OptionRows())
        for (const std::string& name : NamesOf(row)) names.insert(name);
    // Completing a lone "-" must offer exactly the table's names, in the set's order.
    EXPECT_EQ(Completed({"-"}), Words({names.begin(), names.end()}));

    for (const OptionRow& row : OptionRows()) {
        for (const std::string& name : NamesOf(row)) {
            SCOPED_TRACE(name);
            // The empty last word asks what may follow the option.
            const std::string offered = Completed({name, ""});
            // notes.txt is not offered after an option without a value, so only pictures and
            // folders count as the next word there.
            if (row.argument != Argument::Required) {
                // No value of its own: the next word is a picture or an option.
                EXPECT_EQ(offered, "f.bmp sub ");
                continue;
            }
            switch (row.kind) {
            case ValueKind::Number: EXPECT_EQ(offered, ""); break;
            case ValueKind::Folder: EXPECT_EQ(offered, "sub "); break;
            // For a file value, the three entries must appear in that order, but other words
            // around them are allowed.
            case ValueKind::File: EXPECT_NE(offered.find("f.bmp notes.txt sub "), std::string::npos) << offered; break;
            case ValueKind::Words: {
                // A word list is offered in sorted form, because the script's output passes
                // through sort.
                std::vector<std::string> words = row.words();
                std::sort(words.begin(), words.end());
                EXPECT_EQ(offered, Words(words));
                break;
            }
            case ValueKind::None: ADD_FAILURE() << "a value without a kind"; break;
            }
        }
    }
}

// For each option of a run, a call without it and one with it, which is
// otherwise the same and right.
struct Sample {
    // without and with differ only in the option sampled, plus any prerequisite that without
    // already holds.
    std::vector<std::string> without, with;
};

// Entries are keyed by row.name without its dashes. plus puts the two pictures first:
// plus({"--half"}) gives without {"l.jpg", "r.jpg"} and with {"l.jpg", "r.jpg", "--half"}. An
// option that only acts alongside another, such as match with folders, wiggle-ms with the wiggle
// layout, window-margin with --window or perspective with --align, has that other option in both
// calls. matrixFile is passed in because the parser reads the matrix.
std::map<std::string, Sample> Samples(const std::string& matrixFile)
{
    const std::vector<std::string> pair{"l.jpg", "r.jpg"};
    const auto plus = [&pair](std::vector<std::string> more) {
        more.insert(more.begin(), pair.begin(), pair.end());
        return Sample{pair, more};
    };
    const std::vector<std::string> folders{"--left-dir", "L", "--right-dir", "R"};
    std::vector<std::string> byName = folders;
    byName.insert(byName.end(), {"--match", "name"});
    return {
        {"dir", {pair, {"--dir", "D"}}},
        {"output", plus({"-o", "x.png"})},
        {"pairs", {pair, {"--pairs", "p.tsv"}}},
        {"left-dir", {pair, folders}},
        {"right-dir", {pair, folders}},
        {"match", {folders, byName}},
        {"out-dir", plus({"--out-dir", "o"})},
        {"layout", plus({"--layout", "sbs"})},
        {"half", plus({"--half"})},
        {"output-layout", plus({"--output-layout", "sbs"})},
        {"wiggle-ms",
         {{"l.jpg", "r.jpg", "--output-layout", "wiggle", "-o", "w.gif"},
          {"l.jpg", "r.jpg", "--output-layout", "wiggle", "-o", "w.gif", "--wiggle-ms", "100"}}},
        {"quality", plus({"--quality", "90"})},
        {"jpeg-rgb", plus({"--jpeg-rgb"})},
        {"compress", plus({"--compress", "deflate"})},
        {"format", {{"l.jpg", "r.jpg", "-o", "x.png"}, {"l.jpg", "r.jpg", "-o", "-", "--format", "png"}}},
        {"level", plus({"--level", "80"})},
        {"dx", plus({"--dx", "3"})},
        {"dy", plus({"--dy", "-3"})},
        {"shift", plus({"--shift", "0"})},
        {"align", plus({"--align"})},
        {"perspective", {{"l.jpg", "r.jpg", "--align"}, {"l.jpg", "r.jpg", "--align", "--perspective"}}},
        {"window", plus({"--window", "auto"})},
        {"window-margin", {{"l.jpg", "r.jpg", "--window", "auto"}, {"l.jpg", "r.jpg", "--window", "auto", "--window-margin", "5"}}},
        {"card", {{"l.jpg", "r.jpg", "-o", "x.png"}, {"--card", "scan.jpg", "-o", "x.png"}}},
        {"card-boxes",
         {{"--card", "scan.jpg", "-o", "x.png"},
          {"--card", "scan.jpg", "-o", "x.png", "--card-boxes", "1,2,30,40,50,2,30,40"}}},
        {"report", plus({"--report", "run.jsonl"})},
        {"method", plus({"--method", "gray"})},
        {"glasses", plus({"--glasses", "green-magenta"})},
        {"matrix", plus({"--matrix", matrixFile})},
        {"swap", plus({"--swap"})},
        {"jobs", plus({"-j", "2"})},
        {"quiet", plus({"-q"})},
        {"help", plus({"--help"})},
        {"version", plus({"--version"})},
        {"shard", plus({"--shard", "1/4"})},
        {"shard-count", plus({"--shard-count", "4"})},
        {"skip-existing", plus({"--skip-existing"})},
    };
}

TEST(OptionTable, OptionsThatChangeTheResultAreThoseThatChangeTheSettingsKey)
{
    const TempFolder folder;
    // Six rows of three numbers each, as the --matrix sample needs a file that parses.
    WriteText(folder / "m.txt", "1 0 0\n0 1 0\n0 0 1\n0 0 0\n0 0 0\n0 0 0\n");
    const std::map<std::string, Sample> samples = Samples(folder / "m.txt");
    for (const OptionRow& row : OptionRows()) {
        // Rows that belong only to another command, such as evaluation, have no run sample.
        if (!row.BelongsTo(Command::Run)) continue;
        SCOPED_TRACE(row.name);
        const auto sample = samples.find(row.name);
        if (sample == samples.end()) {
            ADD_FAILURE() << "no sample call for --" << row.name << ": add one to Samples()";
            continue;
        }
        const std::string without = SettingsKey(ParseCommandLine(sample->second.without));
        const std::string with = SettingsKey(ParseCommandLine(sample->second.with));
        // The key must change exactly when the row is marked as changing the result. For example,
        // --quality 90 adds "quality=90", while -q must leave the key alone.
        EXPECT_EQ(with != without, row.changesResult) << without << "\n" << with;
    }
}

TEST(OptionTable, TheDefaultsGivenAreTheValuesWithoutTheOption)
{
    int checked = 0;
    for (const OptionRow& row : OptionRows()) {
        // This needs a default text, a required value and membership in the run command, since
        // only then can "--name default" be passed.
        if (!row.defaultText || row.argument != Argument::Required || !row.BelongsTo(Command::Run)) continue;
        const std::string value = row.defaultText;
        // A default counts as a value if it is one of the row's word choices or is made only of
        // digits and minus signs.
        const bool isValue = row.words ? Words(row.words()).find(value + " ") != std::string::npos
                                       : value.find_first_not_of("-0123456789") == std::string::npos;
        if (!isValue) continue;  // "(default: none)", "one per core"
        SCOPED_TRACE(row.name);
        const CommandLine plain = ParseCommandLine({"l.jpg", "r.jpg"});
        const CommandLine given = ParseCommandLine({"l.jpg", "r.jpg", std::string("--") + row.name, value});
        ++checked;
        // An offset given, even 0, stands instead of a stereo file's own: the key says so.
        if (std::string(row.name) == "dx") {
            EXPECT_EQ(given.recipe.dx, plain.recipe.dx);
            continue;
        }
        EXPECT_EQ(SettingsKey(given), SettingsKey(plain));
        // The match mode must also be unchanged, because it is not part of the key.
        EXPECT_EQ(given.match, plain.match);
    }
    // At least eight rows must have been compared, so the test fails if the default texts stop
    // parsing as values and every row is skipped.
    EXPECT_GE(checked, 8);
}

// Keys as the program made them before the option table, taken from the
// records of its runs (the alignment's from its parser): a stored record
// still matches.
TEST(SettingsKey, KeepsTheTextOfStoredRecords)
{
    const TempFolder folder;
    // Rows four to six use commas. The key below lists all eighteen numbers, each followed by a
    // comma, and omits method= when a matrix is given.
    WriteText(folder / "m.txt", "1 0 0\n0 0 0\n0 0 0\n0 0 0\n0,1,0\n0,0,-1.5\n");
    // Every key starts with these fields, and extra fields are appended after swap in a fixed
    // order.
    const std::string common = "level=100 dx=0 dy=0 shift=none align=off window=off margin=0 card=no ";
    const struct {
        std::vector<std::string> options;
        std::string key;
    } cases[] = {
        {{}, common + "method=color glasses=red-cyan swap=no"},
        {{"--level", "80", "--dx", "-12", "--dy", "7", "--shift", "255"},
         "level=80 dx=-12 dy=7 shift=255 align=off window=off margin=0 card=no method=color glasses=red-cyan swap=no"},
        {{"--dx", "0"}, common + "method=color glasses=red-cyan swap=no dx=given"},
        {{"--align=try"},
         "level=100 dx=0 dy=0 shift=none align=try window=off margin=0 card=no method=color glasses=red-cyan swap=no"},
        {{"--window", "auto", "--window-margin", "15"},
         "level=100 dx=0 dy=0 shift=none align=on window=auto margin=15 card=no method=color glasses=red-cyan swap=no"},
        {{"--method", "dubois", "--glasses", "amber-blue", "--swap"}, common + "method=dubois glasses=amber-blue swap=yes"},
        {{"--matrix", folder / "m.txt", "--swap"},
         common + "glasses=red-cyan swap=yes matrix=1,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,-1.5,"},
        {{"--quality", "90", "--jpeg-rgb", "--compress", "deflate"},
         common + "method=color glasses=red-cyan swap=no quality=90 jpeg=rgb compress=deflate"},
        {{"--quality", "95", "--compress", "none", "-j", "2", "--report", "r.jsonl"},
         common + "method=color glasses=red-cyan swap=no"},
        {{"--layout", "sbs", "--half"}, common + "method=color glasses=red-cyan swap=no layout=sbs half=yes"},
        {{"--layout", "under-over", "--dx", "0"}, common + "method=color glasses=red-cyan swap=no layout=under-over dx=given"},
        {{"--perspective"},
         "level=100 dx=0 dy=0 shift=none align=on window=off margin=0 card=no method=color glasses=red-cyan swap=no "
         "perspective=yes"},
    };
    // Quality 95, compress none, -j and --report give the same key as no options at all.
    for (const auto& c : cases) {
        // A layout cuts one picture into both views.
        const bool layout = std::find(c.options.begin(), c.options.end(), "--layout") != c.options.end();
        std::vector<std::string> arguments =
            layout ? std::vector<std::string>{"s.png", "-o", "out.png"} : std::vector<std::string>{"l.png", "r.png", "-o", "out.png"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SettingsKey(ParseCommandLine(arguments)), c.key);
    }
    // A card run gets align=on without --align being given.
    EXPECT_EQ(SettingsKey(ParseCommandLine({"--card", "scan.jpg", "-o", "x.png"})),
              "level=100 dx=0 dy=0 shift=none align=on window=off margin=0 card=yes method=color glasses=red-cyan swap=no");
    // Boxes set by hand come last, so that the keys above stay as they were.
    EXPECT_EQ(SettingsKey(ParseCommandLine({"--card", "scan.jpg", "-o", "x.png", "--card-boxes",
                                            "1,2,30,40,0,50,2,30,40.5,-1.5", "--quality", "90"})),
              "level=100 dx=0 dy=0 shift=none align=on window=off margin=0 card=yes method=color glasses=red-cyan "
              "swap=no quality=90 card-boxes=1,2,30,40,0,50,2,30,40.5,-1.5");
}

// The evaluation reads its options from the same table, as it always has:
// one option an argument, -j=N too, and one message for anything else.
TEST(ParseCommandLine, EvaluationIsACommandOfTheSameParser)
{
    const TempFolder folder;
    WriteText(folder / "m.txt", "1 0 0\n0 0 0\n0 0 0\n0 0 0\n0,1,0\n0,0,-1.5\n");
    // Options are mixed before and after the two names, including the --name=value form and -j=3,
    // which evaluation accepts. A run reads "=2" as the value instead, as shown below.
    const CommandLine line =
        ParseCommandLine({"l.bmp", "--glasses=amber-blue", "--evaluate", "--json", "-j=3", "r.bmp", "--swap"});
    EXPECT_EQ(line.command, Command::Evaluate);
    const EvaluateCall call = EvaluateCallOf(line);
    EXPECT_EQ(call.left, "l.bmp");
    EXPECT_EQ(call.right, "r.bmp");
    EXPECT_EQ(call.glasses, methods::Glasses::AmberBlue);
    EXPECT_TRUE(call.json);
    EXPECT_TRUE(call.swap);
    EXPECT_EQ(call.jobs, 3);
    EXPECT_FALSE(call.matrix);
    const EvaluateCall withMatrix = ParseEvaluateCall({"--evaluate", "l", "r", "--glasses", "green-magenta", "--matrix", folder / "m.txt"});
    ASSERT_TRUE(withMatrix.matrix);
    // The sixth line's last number ends up at right[2][2], so lines four to six fill the right
    // matrix.
    EXPECT_EQ(withMatrix.matrix->right[2][2], -1.5);
    EXPECT_EQ(withMatrix.glasses, methods::Glasses::GreenMagenta);
    // A leading space in the job count is accepted here.
    EXPECT_EQ(ParseEvaluateCall({"--evaluate", "l", "r", "-j", " 7"}).jobs, 7);

    const std::string only = "--evaluate takes LEFT RIGHT and only --glasses, --matrix, --swap, --json and -j, not ";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--evaluate", "l", "r", "-q"}, only + "'-q'"},
        {{"--evaluate", "l", "r", "-qj2"}, only + "'-qj2'"},
        {{"--evaluate", "l", "r", "--help"}, only + "'--help'"},
        {{"--evaluate", "l", "r", "--swap=1"}, only + "'--swap=1'"},
        {{"--evaluate=1", "l", "r"}, "unknown option '--evaluate=1'"},
        {{"--evaluate", "--evaluate=1", "l", "r"}, only + "'--evaluate=1'"},
        {{"--evaluate", "l", "r", "--glass", "red-cyan"}, only + "'--glass'"},
        {{"--evaluate", "l", "r", "--jobs=x"}, "-j must be a whole number from 1 to 1024, not 'x'"},
        {{"--evaluate", "l", "r", "-j"}, "-j needs a value"},
        {{"--evaluate", "l", "r", "--glasses"}, "--glasses needs a value"},
        {{"--evaluate", "l", "r", "--glasses="}, "--glasses must be red-cyan, green-magenta or amber-blue, not ''"},
        {{"--evaluate", "l", "--", "-r", "x"}, "--evaluate expected two pictures, LEFT and RIGHT, got 3"},
        {{"--evaluate", "l", "r", "--matrix", ""}, "Cannot open file \"\""},
    };
    // Only the start of each message is compared, so a message may go on past the expected text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
        }
    }
}

// A run's options as getopt_long read them: a shortened name is refused,
// but the one option it shortens still says that a value is missing or not
// taken; with POSIXLY_CORRECT the options end at the first name.
TEST(ParseCommandLine, ShortenedNamesAndPosixOrder)
{
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"l", "r", "--lev"}, "--lev needs a value"},
        {{"l", "r", "--lev", "3"}, "unknown option '--lev'"},
        {{"l", "r", "--swa=1"}, "--swa takes no value"},
        {{"l", "r", "--al=try"}, "unknown option '--al=try'"},
        {{"l", "r", "--j"}, "unknown option '--j'"},  // --jobs or --jpeg-rgb
        {{"l", "r", "--=x"}, "unknown option '--=x'"},
        {{"l", "r", "--json"}, "unknown option '--json'"},
        {{"l", "r", "-q-"}, "unknown option '--'"},
        {{"l", "r", "-j=2"}, "-j must be a whole number from 1 to 1024, not '=2'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
    ::setenv("POSIXLY_CORRECT", "1", 1);
    // With POSIXLY_CORRECT set, options before the first name are still read.
    const CommandLine ordered = ParseCommandLine({"-q", "l", "r"});
    EXPECT_TRUE(ordered.quiet);
    try {
        // After the names, -q is taken as a third picture, hence "got 3".
        ParseCommandLine({"l", "r", "-q"});
        ADD_FAILURE() << "-q after the names taken as an option";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), "expected two pictures, LEFT and RIGHT, or stereo files (.mpo, .jps, or "
                                             "any picture with --layout), got 3 plain pictures");
    }
    ::unsetenv("POSIXLY_CORRECT");
}

}  // namespace
}  // namespace zorvel::cli
