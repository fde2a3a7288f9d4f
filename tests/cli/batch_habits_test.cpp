// Batches spread over processes and machines: shards, pairing by name,
// results in another folder, skipping what an earlier run made, the report.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/PairList.h"
#include "cli/Report.h"
#include "cli/Shard.h"
#include "formats/BmpWriter.h"

namespace zorvel::testing {
namespace {

using cli::CommandLine;
using cli::PairNames;
using cli::Shard;

// Builds a cli::Environment that looks names up in the given map and gives nullptr for any name
// not in it, as getenv does. The map is moved into the closure, so the c_str pointers it returns
// stay valid for as long as the returned callable lives.
cli::Environment EnvironmentOf(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](const char* name) -> const char* {
        const auto found = variables.find(name);
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

// Each case parses the arguments and picks a shard from them and the variables. The expected index
// is the task's position in its array. For "Slurm 10-40:10" that is (30 − 10) / 10 = 2 of 4, and
// for "Slurm 0-3" it is (2 − 0) = 2 of 4. In "option wins over Slurm" the Slurm variables are
// incomplete, yet there is no error, because the option is taken first.
TEST(ChooseShard, FromTheOptionOrTheSchedulersVariables)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        int index, count;  // count 0: no shard
        const char* source;
    } const cases[] = {
        {"none", {"--pairs", "p"}, {}, 0, 0, ""},
        {"option", {"--pairs", "p", "--shard", "2/5"}, {}, 2, 5, "--shard"},
        {"option wins over Slurm", {"--pairs", "p", "--shard=0/2"}, {{"SLURM_ARRAY_TASK_ID", "3"}}, 0, 2, "--shard"},
        {"Slurm 0-3",
         {"--pairs", "p"},
         {{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}},
         2, 4, "SLURM_ARRAY_TASK_ID"},
        {"Slurm 10-40:10",
         {"--pairs", "p"},
         {{"SLURM_ARRAY_TASK_ID", "30"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_COUNT", "4"},
          {"SLURM_ARRAY_TASK_STEP", "10"}},
         2, 4, "SLURM_ARRAY_TASK_ID"},
        {"Kubernetes", {"--pairs", "p", "--shard-count", "8"}, {{"JOB_COMPLETION_INDEX", "7"}}, 7, 8,
         "JOB_COMPLETION_INDEX"},
    };
    // SCOPED_TRACE tags every failure with the case's name, so a failing case can be told apart
    // from the others in the same loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shard = cli::ChooseShard(cli::ParseCommandLine(c.arguments), EnvironmentOf(c.environment));
        // Tests whether a shard exists before reading its fields. An expected count of 0 must give
        // an empty optional; the continue below then skips the field checks.
        ASSERT_EQ(shard.has_value(), c.count > 0);
        if (!shard) continue;
        EXPECT_EQ(shard->index, c.index);
        EXPECT_EQ(shard->count, c.count);
        EXPECT_EQ(shard->source, c.source);
    }
}

// Every case is added after "--pairs p", so a shard setting that cannot be used is the only thing
// wrong with the call. The message must match in full. In "4/4", K must lie below N, so the
// allowed range for 4 shards is 0 to 3.
TEST(ChooseShard, WhatMakesNoShardIsAUsageError)
{
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        const char* message;
    } const cases[] = {
        {{"--shard", "4/4"}, {}, "--shard K must be a whole number from 0 to 3, not '4'"},
        {{"--shard", "1"}, {}, "--shard must be K/N, such as 0/4, not '1'"},
        {{"--shard-count", "3"}, {}, "--shard-count needs JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) or a Slurm array task"},
        {{}, {{"JOB_COMPLETION_INDEX", "1"}}, "JOB_COMPLETION_INDEX is set (a Kubernetes Indexed Job): give --shard-count N, N being the job's completions"},
        {{"--shard-count", "2"}, {{"JOB_COMPLETION_INDEX", "2"}}, "JOB_COMPLETION_INDEX 2 is not below --shard-count 2"},
        {{}, {{"SLURM_ARRAY_TASK_ID", "1"}}, "SLURM_ARRAY_TASK_MIN is not set, but the other Slurm array variables are"},
        // --array=1,4,9: task 4 has no position among three.
        {{},
         {{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
         "the Slurm array's task numbers are not evenly spaced (task 4, first 1, 3 tasks): use --array=A-B or --shard K/N"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"--pairs", "p"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Only cli::UsageError is caught. A call that returns normally is marked as a failure. Any
        // other exception escapes and fails the test.
        try {
            cli::ChooseShard(cli::ParseCommandLine(arguments), EnvironmentOf(c.environment));
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Eleven pairs with distinct outputs are split into 1, 3, 4, 11 and 15 shards; with 15, some
// shards are empty. Equal totals and no neighbouring duplicates after sorting together show that
// each pair lands in exactly one shard.
TEST(PairsOfShard, TheShardsTogetherHoldEveryPairOnce)
{
    std::vector<PairNames> pairs;
    for (int i = 0; i < 11; ++i) pairs.push_back(PairNames{"l" + std::to_string(i), "r", "o" + std::to_string(i)});
    for (int count : {1, 3, 4, 11, 15}) {
        std::vector<std::string> seen;
        for (int index = 0; index < count; ++index)
            for (const PairNames& pair : cli::PairsOfShard(pairs, Shard{index, count, ""})) seen.push_back(pair.output);
        EXPECT_EQ(seen.size(), pairs.size()) << count << " shards";
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << count << " shards";
    }
    // Shard 1 of 4 holds l1, l5 and l9, the pairs whose position leaves 1 when divided by 4, in
    // their listed order.
    const auto second = cli::PairsOfShard(pairs, Shard{1, 4, ""});
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].left, "l1");
    EXPECT_EQ(second[1].left, "l5");
    EXPECT_EQ(second[2].left, "l9");
}

TEST(PairByName, SameNamesThenLeftAndRightMarks)
{
    const std::vector<std::string> lefts = {"L/a.jpg", "L/b_l.bmp", "L/C-L.JPG", "L/d.left.jpg", "L/e_l.jpg",
                                            "L/lonely.jpg", "L/twin.bmp", "L/twin.jpg", "L/x_l.jpg"};
    const std::vector<std::string> rights = {"R/A.bmp", "R/b_r.bmp", "R/c-r.jpg", "R/d.right.jpg", "R/e_l.jpg",
                                             "R/twin.jpg", "R/x_R.jpg", "R/x.jpg"};
    std::vector<cli::Unpaired> alone;
    const std::vector<PairNames> pairs = cli::PairByName(lefts, rights, alone);
    std::vector<std::string> unpaired;
    for (const cli::Unpaired& picture : alone) unpaired.push_back(picture.file + "|" + picture.reason);
    std::vector<std::string> got;
    // got is compared in order, so the pairs must come out in the order of the left list. unpaired
    // is sorted first, because its order is not checked.
    for (const PairNames& pair : pairs) got.push_back(pair.left + " " + pair.right);
    EXPECT_EQ(got, (std::vector<std::string>{"L/a.jpg R/A.bmp", "L/b_l.bmp R/b_r.bmp", "L/C-L.JPG R/c-r.jpg",
                                             "L/d.left.jpg R/d.right.jpg",
                                             "L/e_l.jpg R/e_l.jpg",  // the same name wins over the marks
                                             // x_l matches both x_R and x: no guess.
                                             }));
    std::sort(unpaired.begin(), unpaired.end());
    EXPECT_EQ(unpaired, (std::vector<std::string>{
                            "L/lonely.jpg|no single partner in the right folder",
                            "L/twin.bmp|no single partner in the right folder",
                            "L/twin.jpg|no single partner in the right folder",
                            "L/x_l.jpg|no single partner in the right folder",
                            "R/twin.jpg|no single partner in the left folder",
                            "R/x.jpg|no single partner in the left folder",
                            "R/x_R.jpg|no single partner in the left folder",
                        }));
}

// Lines appended by several processes at once, each longer than a pipe's
// atomic write, all arrive whole.
TEST(AppendReportLine, ManyProcessesAtOnceKeepEveryLineWhole)
{
    // Six forked children each append 50 lines. Each line is the child's digit, a colon and 6000
    // copies of its own letter.
    const TempFolder dir;
    const std::string file = dir / "report.jsonl";
    constexpr int kProcesses = 6;
    constexpr int kLines = 50;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves with _exit once its lines are written. This skips the exit handlers and
        // the test framework's teardown, which the copy of the parent's state in a forked process
        // would otherwise run.
        if (pid == 0) {
            for (int i = 0; i < kLines; ++i)
                cli::AppendReportLine(file, std::to_string(p) + ":" + std::string(6000, static_cast<char>('a' + p)) + "\n");
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // Waits for every child and requires each to have exited normally with status 0 before the
    // file is read.
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(ReadText(file));
    std::map<int, int> counts;
    int lines = 0;
    // line[0] - '0' gives the writer back only because there are fewer than ten processes.
    // Comparing the whole line catches any bytes from another process mixed into it.
    for (std::string line; std::getline(in, line); ++lines) {
        const int p = line[0] - '0';
        ASSERT_EQ(line, std::to_string(p) + ":" + std::string(6000, static_cast<char>('a' + p))) << "line " << lines;
        ++counts[p];
    }
    EXPECT_EQ(lines, kProcesses * kLines);
    for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(counts[p], kLines) << p;
}

// Small pairs in two folders, as zorvel-cli is given them.
class CliBatch : public ::testing::Test {
protected:
    // Creates the L and R folders inside the test's own temporary folder before any pair is
    // written.
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "L");
        std::filesystem::create_directories(dir / "R");
    }
    // Writes a 9×5 scene to L and a different one, seeded with seed + 100, to R. The expected
    // results rebuild both views from these same seeds.
    void Pair(const std::string& leftName, const std::string& rightName, std::uint32_t seed)
    {
        WriteBmp32File(Scene(9, 5, seed), dir / ("L/" + leftName));
        WriteBmp32File(Scene(9, 5, seed + 100), dir / ("R/" + rightName));
    }
    // The report's lines as "status output" (or "status left" without an output).
    std::vector<std::string> Report(const std::string& file) const
    {
        // Each report line is reduced to its status and its output, or its left name when there is
        // no output. The lines are sorted so that runs and shards writing in any order compare
        // equal. Every line must also carry a "seconds" field.
        std::vector<std::string> lines;
        std::istringstream in(ReadText(file));
        for (std::string line; std::getline(in, line);) {
            const auto field = [&](const std::string& name) {
                const auto key = line.find("\"" + name + "\":\"");
                if (key == std::string::npos) return std::string();
                // Skips the opening quote, the name, and the three characters `":"`, which is
                // name.size() + 4 characters from key. Only string values are read, up to the next
                // quote.
                const auto at = key + name.size() + 4;
                return line.substr(at, line.find('"', at) - at);
            };
            EXPECT_NE(line.find("\"seconds\":"), std::string::npos) << line;
            const std::string output = field("output");
            lines.push_back(field("status") + " " + (output.empty() ? field("left") : output));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TempFolder dir;
};

// Two runs into a nested --out-dir both succeed. A result is named leftstem_rightstem.bmp and
// matches the default recipe byte for byte.
TEST_F(CliBatch, OutDirKeepsTheFoldersAsTheyWereSoARunCanBeRepeated)
{
    Pair("a.bmp", "a2.bmp", 1);
    Pair("b.bmp", "b2.bmp", 2);
    for (int run = 0; run < 2; ++run) {
        const Outcome outcome = RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R", "--out-dir", dir / "out/sub"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("zorvel-cli: 2 pairs made, 0 failed, ", 0), 0u) << outcome.err;
    }
    EXPECT_EQ(ReadBytes(dir / "out/sub/a_a2.bmp"),
              EncodeBmp32(WindowRecipe(Scene(9, 5, 1), Scene(9, 5, 101), Recipe{})));
    EXPECT_TRUE(Exists(dir / "out/sub/b_b2.bmp"));
    // Both runs used --out-dir, so R still holds just its two pictures. Without --out-dir, a
    // result goes into the right picture's folder, as the single-pair test shows.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "R"), {}), 2) << "nothing added to R";
    // A list's own output names stay as written; the others go to --out-dir.
    const Outcome list = RunCli({"--pairs", "-", "--out-dir", dir / "o2", "-q"},
                                (dir / "L/a.bmp") + "\t" + (dir / "R/a2.bmp") + "\t" + (dir / "own.bmp") + "\n" +
                                    (dir / "L/b.bmp") + "\t" + (dir / "R/b2.bmp") + "\n");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    EXPECT_TRUE(Exists(dir / "own.bmp"));
    EXPECT_TRUE(Exists(dir / "o2/b_b2.bmp"));
}

TEST_F(CliBatch, MatchByNameListsPicturesWithoutAPartner)
{
    // three_l has no partner, so the run ends with status 1, yet the two real pairs are still made
    // and reported.
    Pair("one_l.bmp", "one_r.bmp", 1);
    Pair("two-L.bmp", "two-R.bmp", 2);
    WriteBmp32File(Scene(9, 5, 3), dir / "L/three_l.bmp");
    const Outcome outcome = RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R", "--match", "name", "--out-dir",
                                    dir / "out", "--report", dir / "report.jsonl"});
    EXPECT_EQ(outcome.status, 1) << "a picture was left out";
    EXPECT_NE(outcome.err.find("zorvel-cli: " + (dir / "L/three_l.bmp") + ": no single partner in the right folder\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("2 pairs made, 0 failed, 1 without a partner"), std::string::npos) << outcome.err;
    EXPECT_EQ(Report(dir / "report.jsonl"),
              (std::vector<std::string>{"ok " + (dir / "out/one_l_one_r.bmp"), "ok " + (dir / "out/two-L_two-R.bmp"),
                                        "unpaired " + (dir / "L/three_l.bmp")}));
    // By position the same folders are refused: the lists differ in length.
    EXPECT_EQ(RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R"}).status, 2);
}

TEST_F(CliBatch, ShardsMakeEveryPairOnceAndSayWhereTheirPartCameFrom)
{
    std::string list;
    for (int i = 0; i < 10; ++i) {
        Pair("p" + std::to_string(i) + ".bmp", "q" + std::to_string(i) + ".bmp", static_cast<std::uint32_t>(i));
        list += (dir / ("L/p" + std::to_string(i) + ".bmp")) + "\t" + (dir / ("R/q" + std::to_string(i) + ".bmp")) + "\n";
    }
    WriteText(dir / "pairs.tsv", list);
    // Each shard is its own run, and all three append to one report. Ten pairs split across three
    // shards give 4, 3 and 3, so only shard 0 announces 4.
    for (int k = 0; k < 3; ++k) {
        const Outcome outcome = RunCli({"--pairs", dir / "pairs.tsv", "--shard", std::to_string(k) + "/3", "--out-dir",
                                        dir / "out", "--report", dir / "report.jsonl"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("zorvel-cli: shard " + std::to_string(k) + "/3 (from --shard): " +
                                        (k == 0 ? "4" : "3") + " of 10 pairs\n",
                                    0),
                  0u)
            << outcome.err;
    }
    // Every output must exist once and match its seeds exactly, and the merged report must list
    // all ten as ok.
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string out = dir / ("out/p" + std::to_string(i) + "_q" + std::to_string(i) + ".bmp");
        expected.push_back("ok " + out);
        EXPECT_EQ(ReadBytes(out), EncodeBmp32(WindowRecipe(Scene(9, 5, static_cast<std::uint32_t>(i)),
                                                           Scene(9, 5, static_cast<std::uint32_t>(i) + 100), Recipe{})));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Report(dir / "report.jsonl"), expected);
}

TEST_F(CliBatch, SkipExistingRedoesOnlyWhatChanged)
{
    Pair("a.bmp", "a2.bmp", 1);
    Pair("b.bmp", "b2.bmp", 2);
    Pair("c.bmp", "c2.bmp", 3);
    const std::vector<std::string> call = {"--left-dir", dir / "L", "--right-dir", dir / "R", "--out-dir", dir / "out",
                                           "--skip-existing", "--report", dir / "report.jsonl"};
    // Deletes the report before each run, so Report sees only that run's lines.
    const auto run = [&](std::vector<std::string> extra = {}) {
        std::filesystem::remove(dir / "report.jsonl");
        std::vector<std::string> arguments = call;
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const Outcome outcome = RunCli(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return Report(dir / "report.jsonl");
    };
    const std::string a = dir / "out/a_a2.bmp", b = dir / "out/b_b2.bmp", c = dir / "out/c_c2.bmp";
    EXPECT_EQ(run(), (std::vector<std::string>{"ok " + a, "ok " + b, "ok " + c}));
    EXPECT_EQ(run(), (std::vector<std::string>{"skipped " + a, "skipped " + b, "skipped " + c}));

    // A new right picture, a result changed by hand, a result gone.
    // (Its time set apart: a rewrite within the clock's tick keeps the old one.)
    const auto before = std::filesystem::last_write_time(dir / "R/a2.bmp");
    // The rewritten right picture gets a time 1 second after its old one. Without that, the
    // rewrite could keep the same time, and the run would skip a pair whose input changed.
    WriteBmp32File(Scene(9, 5, 7), dir / "R/a2.bmp");
    std::filesystem::last_write_time(dir / "R/a2.bmp", before + std::chrono::seconds(1));
    // The edited result b and the deleted result c must both be redone; keeping the record alone
    // is not enough.
    WriteText(b, "edited");
    std::filesystem::remove(c);
    EXPECT_EQ(run(), (std::vector<std::string>{"ok " + a, "ok " + b, "ok " + c}));
    EXPECT_EQ(ReadBytes(a), EncodeBmp32(WindowRecipe(Scene(9, 5, 1), Scene(9, 5, 7), Recipe{})));
    // Other settings make other results.
    EXPECT_EQ(run({"--level", "50"}), (std::vector<std::string>{"ok " + a, "ok " + b, "ok " + c}));
    EXPECT_EQ(run({"--level", "50"}), (std::vector<std::string>{"skipped " + a, "skipped " + b, "skipped " + c}));
    EXPECT_EQ(run(), (std::vector<std::string>{"ok " + a, "ok " + b, "ok " + c}));
}

TEST_F(CliBatch, OnePairSaysWhereItsResultWent)
{
    Pair("a.bmp", "a2.bmp", 1);
    // Without -o, the result goes next to the right picture as R/a_a2.bmp. The two lines printed
    // on standard error tell where it went and the totals; -q silences both.
    const Outcome outcome = RunCli({dir / "L/a.bmp", dir / "R/a2.bmp"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err.rfind("zorvel-cli: written to " + (dir / "R/a_a2.bmp") + "\nzorvel-cli: 1 pair made, 0 failed, ", 0),
              0u)
        << outcome.err;
    EXPECT_EQ(RunCli({dir / "L/a.bmp", dir / "R/a2.bmp", "-q"}).err, "");
}

// A picture without a partner whose name holds ": " keeps its whole name in
// the report, and its reason is the reason.
TEST_F(CliBatch, UnpairedNamesWithAColonStayWhole)
{
    Pair("one_l.bmp", "one_r.bmp", 1);
    // The left name holds ": " and has no partner in R. The report must keep the whole name,
    // escaped by cli::JsonString, with the reason as its own field.
    WriteBmp32File(Scene(9, 5, 3), dir / "L/odd: name_l.bmp");
    const Outcome outcome = RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R", "--match", "name", "--out-dir",
                                    dir / "out", "--report", dir / "report.jsonl", "-q"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(ReadText(dir / "report.jsonl")
                  .find("{\"left\":" + cli::JsonString(dir / "L/odd: name_l.bmp") +
                        ",\"status\":\"unpaired\",\"reason\":\"no single partner in the right folder\","),
              std::string::npos)
        << ReadText(dir / "report.jsonl");
}

// An --out-dir that cannot be made is a wrong call, before any pair is made.
TEST_F(CliBatch, OutDirThatCannotBeMadeIsAWrongCall)
{
    Pair("a.bmp", "a2.bmp", 1);
    // A regular file named "file" blocks both dir/file and dir/file/sub from being made as
    // folders.
    WriteText(dir / "file", "in the way");
    for (const std::string& folder : {dir / "file", dir / "file/sub"}) {
        SCOPED_TRACE(folder);
        const Outcome outcome = RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R", "--out-dir", folder});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.err.rfind("zorvel-cli: cannot make the folder --out-dir \"" + folder + "\": ", 0), 0u)
            << outcome.err;
        EXPECT_EQ(outcome.ErrorLines().size(), 1u) << outcome.err;
    }
    // Only L, R and "file" remain in the temporary folder, which shows that no output folder or
    // result was made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3) << "nothing made";
}

// A .zorvel-made record that is not a regular file (a link to /dev/zero, a
// pipe) is not read: the pairs of its folder fail at once with the reason.
TEST_F(CliBatch, SkipExistingRefusesARecordThatIsNotAFile)
{
    Pair("a.bmp", "a2.bmp", 1);
    std::filesystem::create_directories(dir / "zero");
    std::filesystem::create_directories(dir / "fifo");
    // One .zorvel-made is a link to /dev/zero and the other a named pipe. Neither is a regular
    // file, so reading either as a record is refused.
    std::filesystem::create_symlink("/dev/zero", dir / "zero/.zorvel-made");
    ASSERT_EQ(::mkfifo((dir / "fifo/.zorvel-made").c_str(), 0600), 0);
    // An earlier result to check against the record in one, none in the other.
    WriteText(dir / "zero/a_a2.bmp", "earlier");
    for (const std::string folder : {"zero", "fifo"}) {
        SCOPED_TRACE(folder);
        const Outcome outcome = RunCli({"--left-dir", dir / "L", "--right-dir", dir / "R", "--out-dir", dir / folder,
                                        "--skip-existing", "-q"},
                                       "", 60);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "zorvel-cli: " + (dir / "L/a.bmp") + " + " + (dir / "R/a2.bmp") + ": Cannot open file \"" +
                                   (dir / folder) + "/.zorvel-made\". Not a regular file\n");
    }
    // The earlier result in "zero" is left untouched, and "fifo" gets no result, so each pair
    // fails before anything is written.
    EXPECT_EQ(ReadText(dir / "zero/a_a2.bmp"), "earlier");
    EXPECT_FALSE(Exists(dir / "fifo/a_a2.bmp"));
}

// A report that cannot be written: the pair made is counted as made, the
// line missing is said apart, and the status is 1.
TEST_F(CliBatch, UnwritableReportIsNotAFailedPair)
{
    Pair("a.bmp", "a2.bmp", 1);
    // The report path is a folder, so appending to it fails. The pair is still made, and its
    // missing report line is counted apart from failed pairs.
    std::filesystem::create_directories(dir / "report.jsonl");
    const Outcome outcome = RunCli({dir / "L/a.bmp", dir / "R/a2.bmp", "-o", dir / "out.bmp", "--report", dir / "report.jsonl"});
    EXPECT_EQ(outcome.status, 1);
    const std::vector<std::string> lines = outcome.ErrorLines();
    ASSERT_EQ(lines.size(), 2u) << outcome.err;
    EXPECT_EQ(lines[0], "zorvel-cli: Cannot write report \"" + (dir / "report.jsonl") + "\". Is a directory");
    EXPECT_EQ(lines[1].rfind("zorvel-cli: 1 pair made, 0 failed, 1 not in the report, ", 0), 0u) << lines[1];
    EXPECT_TRUE(Exists(dir / "out.bmp"));
}

}  // namespace
}  // namespace zorvel::testing
