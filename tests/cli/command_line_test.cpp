// The command line of zorvel-cli, read directly: options in every written
// form, combined short flags, and the message of each wrong call.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/CommandLine.h"

namespace zorvel::cli {
namespace {

// Parses each argument list and checks every field it sets. The cases show the defaults when an
// option is absent: level 100, dx and dy 0, no shift, jobs 0, not quiet, empty output. They also
// show that a value may be attached (-j2, -oout.bmp), given after = (--jobs=4), or given as the
// next argument (-j 3, --level 80).
TEST(ParseCommandLine, FormsOfTheOptions)
{
    // One expected parse: the arguments, then each recipe, job, quiet, output and picture value
    // the parser must produce for them.
    struct Case {
        std::vector<std::string> arguments;
        int level, dx, dy, shift;  // shift -1: none
        int jobs;
        bool quiet;
        std::string output;
        std::vector<std::string> pictures;
    } const cases[] = {
        {{"l", "r"}, 100, 0, 0, -1, 0, false, "", {"l", "r"}},
        {{"-qj2", "l", "r"}, 100, 0, 0, -1, 2, true, "", {"l", "r"}},
        {{"l", "-qoout.bmp", "r"}, 100, 0, 0, -1, 0, true, "out.bmp", {"l", "r"}},
        {{"-j", "3", "-o", "x.bmp", "l", "r"}, 100, 0, 0, -1, 3, false, "x.bmp", {"l", "r"}},
        {{"--jobs=4", "--output", "y.bmp", "--quiet", "l", "r"}, 100, 0, 0, -1, 4, true, "y.bmp", {"l", "r"}},
        {{"--level", "80", "--dx=-12", "--dy", "+7", "--shift", "255", "l", "r"}, 80, -12, 7, 255, 0, false, "", {"l", "r"}},
        // Options may follow the pictures; after "--" everything is a picture.
        {{"l", "--level=0", "r", "-q"}, 0, 0, 0, -1, 0, true, "", {"l", "r"}},
        {{"-q", "--", "-l.bmp", "--dx"}, 100, 0, 0, -1, 0, true, "", {"-l.bmp", "--dx"}},
        {{"-", "r", "-o", "o.bmp"}, 100, 0, 0, -1, 0, false, "o.bmp", {"-", "r"}},
    };
    // The trace label joins the arguments with a trailing space each, so a failing case shows its
    // own command line, e.g. "-qj2 l r ".
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.command, Command::Run);
        EXPECT_EQ(line.recipe.level, c.level);
        EXPECT_EQ(line.recipe.dx, c.dx);
        EXPECT_EQ(line.recipe.dy, c.dy);
        // recipe.shift is optional, so an empty one is mapped to -1 before comparing; int{} is
        // brace initialisation, which refuses at compile time any narrowing conversion, so the
        // shift's stored type must fit in an int.
        EXPECT_EQ(line.recipe.shift ? int{*line.recipe.shift} : -1, c.shift);
        EXPECT_EQ(line.jobs, c.jobs);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.output, c.output);
        EXPECT_EQ(line.pictures, c.pictures);
    }
}

// Checks where the pictures come from (a pair list, two folders, names on the line, or a folder of
// stereo files), and which command wins when help or version is asked for.
TEST(ParseCommandLine, PairSourcesAndCommands)
{
    // "-j1" gives the job count attached to the short flag; the list file is kept as written, not
    // opened here.
    const CommandLine list = ParseCommandLine({"--pairs", "p.tsv", "-j1"});
    EXPECT_EQ(list.pairsFile, "p.tsv");
    EXPECT_EQ(list.jobs, 1);
    const CommandLine folders = ParseCommandLine({"--left-dir=L", "--right-dir", "R"});
    EXPECT_EQ(folders.leftDir, "L");
    EXPECT_EQ(folders.rightDir, "R");
    // Names on the command line: LEFT RIGHT, or several files holding both
    // views (by their extension, or any with --layout); two of those with -o
    // stay LEFT RIGHT, with a warning.
    struct Names {
        std::vector<std::string> arguments;
        std::vector<std::string> pictures, stereoFiles;
        bool warned;
    } const names[] = {
        {{"l.jpg", "r.jpg"}, {"l.jpg", "r.jpg"}, {}, false},
        {{"a.MPO"}, {"a.MPO"}, {}, false},
        {{"a.MPO", "b.mpo"}, {}, {"a.MPO", "b.mpo"}, false},
        {{"a.mpo", "b.jps", "c.Jps", "--out-dir", "o"}, {}, {"a.mpo", "b.jps", "c.Jps"}, false},
        {{"a.png", "b.jpg", "--layout", "sbs"}, {}, {"a.png", "b.jpg"}, false},
        {{"a.mpo", "b.mpo", "-o", "x.bmp"}, {"a.mpo", "b.mpo"}, {}, true},
    };
    for (const Names& c : names) {
        // Labels each case by its first two arguments; 1 % size picks index 0 when a case has a
        // single argument, so {"a.MPO"} is traced as "a.MPO a.MPO" instead of reading past the
        // end.
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1 % c.arguments.size()]);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.pictures, c.pictures);
        EXPECT_EQ(line.stereoFiles, c.stereoFiles);
        // A warning is any non-empty text from StereoPairWarning. Only the case with -o and two
        // .mpo files expects one, and that case keeps them as LEFT RIGHT pictures.
        EXPECT_EQ(!StereoPairWarning(line).empty(), c.warned);
    }
    EXPECT_EQ(ParseCommandLine({"--dir", "card/DCIM"}).stereoDir, "card/DCIM");
    // Help and version need no pictures; help wins over what follows it.
    EXPECT_EQ(ParseCommandLine({"-h"}).command, Command::Help);
    // The h inside the combined flags "-qh" still selects Help, so flags in a group are read one
    // by one, as with -qj2.
    EXPECT_EQ(ParseCommandLine({"-qh"}).command, Command::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).command, Command::Version);
    // Help chosen first is kept even though "--level 7" follows it; the later option does not
    // change the command.
    EXPECT_EQ(ParseCommandLine({"--help", "--level", "7"}).command, Command::Help);
}

// Checks that alignment is off by default, that --window auto or --card switch it on, and that
// --align=try is kept as its own mode.
TEST(ParseCommandLine, AlignmentOptions)
{
    using Mode = AlignSettings::Mode;
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
        bool windowAuto;
        int margin;
    } const cases[] = {
        {{"l", "r"}, Mode::Off, false, 0},
        {{"--align", "l", "r"}, Mode::On, false, 0},
        {{"l", "r", "--align=try"}, Mode::Try, false, 0},
        // The stereo window rests on the alignment: it turns it on.
        {{"--window", "auto", "l", "r"}, Mode::On, true, 0},
        {{"--align=try", "--window=auto", "--window-margin", "15", "l", "r"}, Mode::Try, true, 15},
        {{"--card", "scan.jpg", "-o", "out.bmp"}, Mode::On, false, 0},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        const CommandLine line = ParseCommandLine(c.arguments);
        EXPECT_EQ(line.align.mode, c.mode);
        EXPECT_EQ(line.align.windowAuto, c.windowAuto);
        EXPECT_EQ(line.align.windowMarginPerMille, c.margin);
    }
    // --card keeps its scan, the -o result and the --report file; a card run has no LEFT RIGHT
    // pictures, as the last check shows.
    const CommandLine card = ParseCommandLine({"--card", "scan.jpg", "-o", "out.bmp", "--report", "r.jsonl"});
    EXPECT_EQ(card.card, "scan.jpg");
    EXPECT_EQ(card.output, "out.bmp");
    EXPECT_EQ(card.report, "r.jsonl");
    EXPECT_TRUE(card.pictures.empty());
}

// Checks the default method and glasses, choosing them by name, reading weights from a --matrix
// file, and the messages for each bad value.
TEST(ParseCommandLine, MethodsGlassesMatrixAndSwap)
{
    const CommandLine defaults = ParseCommandLine({"l", "r"});
    // The method is reached through a pointer to an entry with a C string name, hence EXPECT_STREQ
    // and not EXPECT_EQ.
    EXPECT_STREQ(defaults.recipe.method.method->name, "color");
    EXPECT_EQ(defaults.recipe.method.glasses, methods::Glasses::RedCyan);
    EXPECT_FALSE(defaults.recipe.method.matrix);
    EXPECT_FALSE(defaults.recipe.swap);
    const CommandLine chosen = ParseCommandLine({"--method=dubois", "--glasses", "amber-blue", "--swap", "l", "r"});
    EXPECT_STREQ(chosen.recipe.method.method->name, "dubois");
    EXPECT_EQ(chosen.recipe.method.glasses, methods::Glasses::AmberBlue);
    EXPECT_TRUE(chosen.recipe.swap);

    zorvel::testing::TempFolder dir;
    // Six rows of three numbers, separated by spaces or by commas. The checks read row 1, column 1
    // as left[0][0] = 1 and row 6, column 3 as right[2][2] = -1.5, so the first three rows give
    // the left weights and the last three the right.
    zorvel::testing::WriteText(dir / "m.txt", "1 0 0\n0 0 0\n0 0 0\n0 0 0\n0,1,0\n0,0,-1.5\n");
    const CommandLine matrix = ParseCommandLine({"l", "r", "--matrix", dir / "m.txt"});
    ASSERT_TRUE(matrix.recipe.method.matrix);
    EXPECT_EQ(matrix.recipe.method.matrix->left[0][0], 1);
    EXPECT_EQ(matrix.recipe.method.matrix->right[2][2], -1.5);

    zorvel::testing::WriteText(dir / "bad.txt", "1 0 0\n0 zero 0\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{"l", "r", "--method", "anaglyph"}, "--method must be color, half-color, gray, dubois or fitted, not 'anaglyph'"},
        {{"l", "r", "--glasses=red-blue"}, "--glasses must be red-cyan, green-magenta or amber-blue, not 'red-blue'"},
        {{"l", "r", "--swap=1"}, "--swap takes no value"},
        {{"l", "r", "--matrix", dir / "bad.txt"}, "--matrix " + (dir / "bad.txt") + ": line 2: 'zero' is not a number"},
        {{"l", "r", "--matrix", dir / "none.txt"}, "Cannot open file \"" + (dir / "none.txt") + "\""},
        {{"l", "r", "--matrix", dir / "m.txt", "--method", "gray"},
         "--matrix gives the weights itself and cannot be combined with --method or --glasses"},
    };
    // Each case must throw UsageError; parsing without a throw is reported as "accepted", and any
    // other exception type escapes and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ParseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // Only the start of the message is compared, up to the expected length. This lets the
            // parser add text after it, e.g. an operating-system reason after "Cannot open file",
            // without breaking the case.
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message);
        }
    }
}

// Unlike the method cases, each message here must match in full, so any change to its wording or
// quoting breaks the case. The cases cover unknown and shortened options, values given to flags
// that take none, missing or empty values, numbers out of range, conflicting picture sources, and
// the --card rules.
TEST(ParseCommandLine, WrongCallsNameTheArgumentAtFault)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{"l", "r", "--stereo"}, "unknown option '--stereo'"},
        {{"l", "r", "--stereo=3"}, "unknown option '--stereo=3'"},
        {{"l", "r", "--lev=3"}, "unknown option '--lev=3'"},  // no shortened names
        {{"l", "r", "--le", "3"}, "unknown option '--le'"},
        {{"l", "r", "-x"}, "unknown option '-x'"},
        {{"l", "r", "-qx"}, "unknown option '-x'"},
        {{"--quiet", "l", "r", "-xq"}, "unknown option '-x'"},
        {{"l", "r", "--quiet=1"}, "--quiet takes no value"},
        {{"l", "r", "--help=yes"}, "--help takes no value"},
        {{"l", "r", "--version=2"}, "--version takes no value"},
        {{"l", "r", "--dx"}, "--dx needs a value"},
        {{"l", "r", "-o"}, "-o needs a value"},
        {{"l", "r", "-qj"}, "-j needs a value"},
        {{"l", "r", "--output"}, "--output needs a value"},
        {{"l", "r", "--output="}, "--output needs a file or folder name"},
        {{"l", "r", "-o", ""}, "-o needs a file or folder name"},
        {{"l", "r", "--level", "101"}, "--level must be a whole number from 0 to 100, not '101'"},
        {{"l", "r", "--level", " 5"}, "--level must be a whole number from 0 to 100, not ' 5'"},
        {{"l", "r", "--dy=99999999999999999999"}, "--dy must be a whole number from -10000 to 10000, not '99999999999999999999'"},
        {{"l", "r", "-j0"}, "-j must be a whole number from 1 to 1024, not '0'"},
        {{"l", "r", "--jobs", "x"}, "--jobs must be a whole number from 1 to 1024, not 'x'"},
        {{"l", "r", "--shift", "-1"}, "--shift must be a whole number from 0 to 255, not '-1'"},
        {{}, "no pictures given: name LEFT and RIGHT, stereo files, --dir FOLDER, --pairs LISTFILE, or --left-dir and --right-dir"},
        {{"a", "b", "c"}, "expected two pictures, LEFT and RIGHT, or stereo files (.mpo, .jps, or any picture with --layout), got 3 plain pictures"},
        // Stereo files and plain pictures mixed, in either order.
        {{"a.mpo", "b.jpg"}, "\"a.mpo\" holds a stereo pair by itself, \"b.jpg\" does not: give LEFT RIGHT as two plain pictures, or stereo files (.mpo, .jps) only, or --layout to cut every picture"},
        {{"a.jpg", "b.JPS", "c.mpo"}, "\"b.JPS\" holds a stereo pair by itself, \"a.jpg\" does not: give LEFT RIGHT as two plain pictures, or stereo files (.mpo, .jps) only, or --layout to cut every picture"},
        {{"a.mpo", "b.mpo", "c.mpo", "-o", "x.bmp"}, "-o names the result of one pair; several stereo files are each written as NAME_anaglyph.bmp, beside it or in --out-dir"},
        {{"a.png", "b.png", "--layout", "sbs", "-o", "x.bmp"}, "-o names the result of one pair; several stereo files are each written as NAME_anaglyph.bmp, beside it or in --out-dir"},
        {{"a.mpo", "-", "--layout", "sbs"}, "a picture from standard input is made alone, with -o"},
        {{"--dir", "D", "a.mpo"}, "LEFT RIGHT, --pairs, --dir and --left-dir/--right-dir cannot be combined"},
        {{"--dir", "D", "--left-dir", "L", "--right-dir", "R"}, "LEFT RIGHT, --pairs, --dir and --left-dir/--right-dir cannot be combined"},
        {{"--dir", "D", "--match", "name"}, "--match pairs the pictures of --left-dir and --right-dir"},
        {{"--dir", "D", "-o", "x.bmp"}, "-o names the result of a single pair; a batch names its results itself"},
        {{"s.mpo", "--layout", "top-bottom"}, "--layout must be sbs, cross, over-under or under-over, not 'top-bottom'"},
        {{"s.mpo", "--half=yes"}, "--half takes no value"},
        {{"l", "r", "--pairs", "p"}, "LEFT RIGHT, --pairs, --dir and --left-dir/--right-dir cannot be combined"},
        {{"--left-dir", "L"}, "--left-dir needs --right-dir"},
        {{"--right-dir", "R"}, "--right-dir needs --left-dir"},
        {{"--pairs", "p", "-o", "x"}, "-o names the result of a single pair; a batch names its results itself"},
        {{"l", "r", "--align=yes"}, "--align takes no value or =try, not 'yes'"},
        {{"l", "r", "--window", "on"}, "--window takes auto, not 'on'"},
        {{"l", "r", "--window-margin", "5"}, "--window-margin needs --window auto"},
        {{"l", "r", "--window=auto", "--window-margin=101"}, "--window-margin must be a whole number from 0 to 100, not '101'"},
        {{"--card", "scan.jpg"}, "--card needs -o for its result"},
        {{"--card", "scan.jpg", "-o", "x", "l", "r"}, "--card takes no other pictures"},
        {{"l", "r", "--card-boxes", "1,2,3,4,5,6,7,8"}, "--card-boxes goes with --card"},
        {{"--card", "s", "-o", "x", "--card-boxes", "1,2,3,4,5,6,7"},
         "--card-boxes 1,2,3,4,5,6,7: expected X,Y,W,H for each photograph (8 numbers), or X,Y,W,H,DEG (10), got 7"},
        {{"--card", "s", "-o", "x", "--card-boxes=1,2,0,4,5,6,7,8"},
         "--card-boxes 1,2,0,4,5,6,7,8: the left box is less than a pixel wide or high"},
        {{"l", "r", "--report="}, "--report needs a file or folder name"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        try {
            ParseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            // Full equality: the message starts with the option as the user spelt it, e.g. "-j"
            // for "-qj" and "--output" for "--output=".
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace zorvel::cli
