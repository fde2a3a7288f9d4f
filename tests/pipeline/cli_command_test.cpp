// The zorvel-cli call a window shows for its job: run by the real zorvel-cli,
// it writes the bytes the job writes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "methods/Methods.h"
#include "pipeline/CliCommand.h"
#include "pipeline/PairJob.h"

namespace zorvel::testing {
namespace {

using pipeline::PairJob;

// Path of a file under the folder named by the ZORVEL_TEST_DATA macro, joined with a slash.
std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// One command-line case: a name for the trace and a change made to the default job, given the
// temporary folder so outputs can be placed there.
struct CommandCase {
    const char* name;
    std::function<void(PairJob&, const TempFolder&)> set;
};

TEST(CliCommand, ZorvelCliWritesTheJobsBytes)
{
    TempFolder dir;
    // The names are picked to be awkward on a command line: a space in one, and a leading dash in
    // the other that an option parser could take as a flag.
    WriteBmp32File(Scene(41, 19, 1), dir / "left view.bmp");
    WriteBmp32File(Scene(41, 19, 2), dir / "-r.bmp");
    // Twice the width of the single views, 82 = 2 × 41, so this file can be read as two views side
    // by side.
    WriteBmp32File(Scene(82, 19, 3), dir / "sbs.bmp");
    const CommandCase cases[] = {
        {"defaults to bmp", [](PairJob&, const TempFolder&) {}},
        {"method, glasses, offsets, swap to png",
         [](PairJob& job, const TempFolder& d) {
             job.recipe.method.method = methods::FindMethod("dubois");
             job.recipe.method.glasses = methods::Glasses::AmberBlue;
             job.recipe.dx = -4;
             job.recipe.dy = 3;
             job.recipe.swap = true;
             // The apostrophe in this name must survive the quoting of the generated command.
             job.pair.output = d / "it's.png";
         }},
        {"jpeg quality", [](PairJob& job, const TempFolder& d) {
             job.results.write.quality = 70;
             job.pair.output = d / "out.jpg";
         }},
        {"tiff", [](PairJob& job, const TempFolder& d) { job.pair.output = d / "out.tif"; }},
        {"mpo with its offset replaced", [](PairJob& job, const TempFolder&) {
             // With the right name cleared, both views come from the one stereo file.
             job.pair.left = Data("stereo/pair_le.mpo");
             job.pair.right.clear();
             // dx is marked as given, and its value 0 is also the default, so the case checks that
             // an explicit zero still reaches the command and replaces the file's own offset.
             job.stereo.dxGiven = true;
             job.recipe.dx = 0;
         }},
        {"half views side by side", [](PairJob& job, const TempFolder& d) {
             job.results.layout = formats::OutputLayout::SideBySide;
             job.results.half = true;
             job.pair.output = d / "sbs.png";
         }},
        {"wiggle", [](PairJob& job, const TempFolder& d) {
             job.results.layout = formats::OutputLayout::Wiggle;
             job.results.write.frameMilliseconds = 90;
             job.pair.output = d / "wiggle.gif";
         }},
        {"jps, half views", [](PairJob& job, const TempFolder& d) {
             job.results.half = true;
             job.pair.output = d / "out.jps";
         }},
        {"card", [](PairJob& job, const TempFolder&) {
             job.pair.left = Data("cards/sgr-demo1-small.jpg");
             job.pair.right.clear();
             job.card = true;
             job.align.mode = pipeline::AlignSettings::Mode::On;
         }},
        {"card with boxes set by hand, one turned", [](PairJob& job, const TempFolder& d) {
             job.pair.left = Data("cards/sgr-demo1-small.jpg");
             job.pair.right.clear();
             job.card = true;
             job.align.mode = pipeline::AlignSettings::Mode::On;
             // The second box has a fractional x and a nonzero last value, so the bytes only match
             // if the command writes these numbers as they are.
             job.cardBoxes = pipeline::CardBoxes{{{40, 30, 250, 240, 0}, {310.5, 31, 252, 238, -0.75}}};
             job.pair.output = d / "card.png";
         }},
        {"side-by-side picture", [](PairJob& job, const TempFolder& d) {
             job.pair.left = d / "sbs.bmp";
             job.pair.right.clear();
             // The one side-by-side file is split into two views using the Cross layout.
             job.stereo.layout = formats::StereoLayout::Cross;
             job.recipe.method.method = methods::FindMethod("half-color");
         }},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        PairJob job;
        // Every case starts from the same three names; the case's set function then overrides what
        // it needs.
        job.pair = pipeline::PairNames{dir / "left view.bmp", dir / "-r.bmp", dir / "out.bmp"};
        c.set(job, dir);
        // The job first runs in this process. Its output bytes are the expected result.
        const pipeline::PairOutcome made = pipeline::MakePair(job);
        ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
        const std::vector<std::uint8_t> expected = ReadBytes(job.pair.output);
        // The output is removed so that the CLI run has to write it again; a run that wrote
        // nothing would otherwise still pass.
        std::filesystem::remove(job.pair.output);
        // The first argument is the program name, which RunCli does not take, so it is checked and
        // then dropped.
        std::vector<std::string> args = pipeline::CliArguments(job);
        ASSERT_EQ(args.front(), "zorvel-cli");
        args.erase(args.begin());
        const Outcome run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The whole file must match byte for byte, not just the decoded pixels.
        EXPECT_TRUE(ReadBytes(job.pair.output) == expected);
    }
}

TEST(CliCommand, TheLineQuotesWhatTheShellWouldChange)
{
    PairJob job;
    job.pair = pipeline::PairNames{"/tmp/a b.jpg", "/tmp/-it's.jpg", "out.png"};
    job.recipe.dx = 12;
    // Trace: "a b" has a space, so it is single-quoted. In "-it's" the quote is closed, an escaped
    // apostrophe is added, and the quote is reopened ('\''). "out.png" needs no quoting. --dx
    // follows the output.
    EXPECT_EQ(pipeline::CliCommandLine(job), "zorvel-cli '/tmp/a b.jpg' '/tmp/-it'\\''s.jpg' -o out.png --dx 12");
    job.pair = pipeline::PairNames{"-x.mpo", "", "-"};
    // "-x.mpo" starts with a dash, so it gets a "./" prefix. The empty right name adds no
    // argument, "-" is kept as it is, and dx 12 carries over from the first job.
    EXPECT_EQ(pipeline::CliCommandLine(job), "zorvel-cli ./-x.mpo -o - --dx 12");
}

}  // namespace
}  // namespace zorvel::testing
