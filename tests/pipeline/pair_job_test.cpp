// A pair job as a window calls it: its result in memory, its progress, its
// cancellation and the messages of its failures.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "methods/Methods.h"
#include "pipeline/Bands.h"
#include "pipeline/PairJob.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/RecipePictures.h"
#include "support/TempFolder.h"

namespace zorvel::testing {
namespace {

using pipeline::PairJob;
using pipeline::PairOutcome;
using Status = PairOutcome::Status;

// Path of a file under the folder named by the ZORVEL_TEST_DATA macro.
std::string Data(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// The whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File names directly inside the folder, without recursing. A set makes the comparisons ignore
// order.
std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Two generated bitmaps in the folder, as l.bmp and r.bmp, and a job
// joining them into out.bmp.
PairJob PlainJob(const TempFolder& dir, int width, int height)
{
    // Seeds 1 and 2 give different scenes, so the left and right views differ.
    WriteBmp32File(Scene(width, height, 1), dir / "l.bmp");
    WriteBmp32File(Scene(width, height, 2), dir / "r.bmp");
    PairJob job;
    job.pair = pipeline::PairNames{dir / "l.bmp", dir / "r.bmp", dir / "out.bmp"};
    return job;
}

// A real pair aligned, with the stereo window set.
PairJob AlignedJob(const TempFolder& dir)
{
    PairJob job;
    job.pair = pipeline::PairNames{Data("realpairs/3ds-sugarshack_l.jpg"), Data("realpairs/3ds-sugarshack_r.jpg"),
                                   dir / "out.bmp"};
    job.align.mode = pipeline::AlignSettings::Mode::On;
    job.align.windowAuto = true;
    return job;
}

// Every route, in memory and into a file: the same pixels.
TEST(PairJob, PictureInMemoryIsTheFilesPixels)
{
    // Each case builds its job inside the folder it is given, so every run has fresh inputs and
    // output.
    struct Case {
        const char* name;
        std::function<PairJob(const TempFolder&)> job;
    } const cases[] = {
        {"two bitmaps, method, offsets, level, shift and swap",
         [](const TempFolder& dir) {
             PairJob job = PlainJob(dir, 3000, 70);
             job.recipe.method.method = methods::FindMethod("dubois");
             job.recipe.dx = -7;
             job.recipe.dy = 20;
             job.recipe.level = 80;
             job.recipe.shift = 40;
             job.recipe.swap = true;
             return job;
         }},
        {"rows wider than a band, made in pieces",
         [](const TempFolder& dir) {
             // Rows 40 columns wider than kMaxBandColumns have to be made in more than one piece.
             // Three rows keep the test small.
             PairJob job = PlainJob(dir, pipeline::kMaxBandColumns + 40, 3);
             job.recipe.dx = 5;
             return job;
         }},
        {"a file holding both views",
         [](const TempFolder& dir) {
             PairJob job;
             // An empty right name means both views are read from the one file.
             job.pair = pipeline::PairNames{Data("stereo/pair_le.mpo"), "", dir / "out.bmp"};
             return job;
         }},
        {"an aligned pair", AlignedJob},
        {"a card",
         [](const TempFolder& dir) {
             PairJob job;
             job.pair = pipeline::PairNames{Data("cards/sgr-sample-stereo.jpg"), "", dir / "out.bmp"};
             job.card = true;
             // Try mode: alignment is attempted on the card; whether it took effect is compared
             // through facts->aligned below.
             job.align.mode = pipeline::AlignSettings::Mode::Try;
             return job;
         }},
    };
    for (const Case& c : cases)
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            TempFolder dir;
            PairJob job = c.job(dir);
            job.threads = threads;
            const PairOutcome file = pipeline::MakePair(job);
            ASSERT_EQ(file.status, Status::Made) << file.reason;
            PairJob inMemory = job;
            // The copy keeps every setting of the file job, so only the route differs.
            inMemory.pair.output.clear();  // a window names no file
            const PairOutcome memory = pipeline::MakePairPicture(inMemory);
            ASSERT_EQ(memory.status, Status::Made) << memory.reason;
            // The file written by MakePair is read back and compared pixel for pixel with the
            // picture kept in memory.
            EXPECT_TRUE(PicturesEqual(ReadBmpFile(job.pair.output), memory.picture));
            // Both routes must agree on whether facts exist and on whether alignment was done.
            ASSERT_EQ(memory.facts.has_value(), file.facts.has_value());
            if (memory.facts) {
                EXPECT_EQ(memory.facts->aligned, file.facts->aligned);
            }
        }
}

// The calls a job's progress received.
class ProgressLog {
public:
    // The lambda captures this, so the log must outlive the run. The lock keeps calls from more
    // than one thread, as with 2 threads, from racing on the vector.
    pipeline::RowProgress Callback()
    {
        return [this](int done, int total) {
            const std::lock_guard<std::mutex> lock(mutex_);
            calls.emplace_back(done, total);
        };
    }
    // The (done, total) pairs in the order they arrived.
    std::vector<std::pair<int, int>> calls;

private:
    std::mutex mutex_;
};

TEST(PairJob, ProgressReachesTheResultsRowsAndNeverGoesBack)
{
    for (const bool aligned : {false, true})
        for (const int threads : {1, 2}) {
            SCOPED_TRACE(std::string(aligned ? "aligned" : "plain") + ", threads " + std::to_string(threads));
            TempFolder dir;
            PairJob job = aligned ? AlignedJob(dir) : PlainJob(dir, 3000, 150);
            job.threads = threads;
            ProgressLog log;
            job.progress = log.Callback();
            const PairOutcome outcome = pipeline::MakePairPicture(job);
            ASSERT_EQ(outcome.status, Status::Made) << outcome.reason;
            // Progress counts rows of the result, taken from the picture's height, which for an
            // aligned pair need not match the inputs.
            const int rows = outcome.picture.Height();
            // More than three calls, so progress comes in steps and not only as a start and an
            // end.
            ASSERT_GT(log.calls.size(), 3u);
            EXPECT_EQ(log.calls.front(), std::make_pair(0, rows));
            EXPECT_EQ(log.calls.back(), std::make_pair(rows, rows));
            // The total never changes, and done never decreases from one call to the next.
            for (std::size_t i = 1; i < log.calls.size(); ++i) {
                EXPECT_EQ(log.calls[i].second, rows);
                EXPECT_GE(log.calls[i].first, log.calls[i - 1].first) << "call " << i;
            }
        }
}

// The job is cancelled once its first rows are made: it stops at the next
// band, an older result stays as it was and no temporary file is left.
TEST(PairJob, CancelledBetweenBandsKeepsTheOlderOutputAndLeavesNoTemporaryFile)
{
    const std::string older = "an older result";
    for (const bool aligned : {false, true})
        for (const int threads : {1, 2})
            for (const bool inMemory : {false, true}) {
                SCOPED_TRACE(std::string(aligned ? "aligned" : "plain") + ", threads " + std::to_string(threads) +
                             (inMemory ? ", in memory" : ", to a file"));
                TempFolder dir;
                // 300 rows, so there are still bands left after the first one.
                PairJob job = aligned ? AlignedJob(dir) : PlainJob(dir, 3000, 300);
                job.threads = threads;
                // The output path already holds an older file, which a cancelled run must not
                // replace.
                std::ofstream(job.pair.output, std::ios::binary) << older;
                // Taken after the older file exists, so the later comparison catches any temporary
                // or new file.
                const std::set<std::string> before = FilesIn(dir.Path());
                std::atomic<bool> cancel{false};
                job.cancel = &cancel;
                int lastDone = 0, total = 0;
                // The first report, done 0, does not cancel. The first report with rows made does,
                // so the job should stop at the next band.
                job.progress = [&](int done, int rows) {
                    lastDone = done;
                    total = rows;
                    if (done > 0) cancel = true;
                };
                const PairOutcome outcome = inMemory ? pipeline::MakePairPicture(job) : pipeline::MakePair(job);
                EXPECT_EQ(outcome.status, Status::Cancelled) << outcome.reason;
                // A cancelled job returns no picture.
                EXPECT_TRUE(outcome.picture.Empty());
                EXPECT_GT(lastDone, 0);
                // The job stopped after it started but before the last row.
                EXPECT_LT(lastDone, total);
                // In memory or to a file, the older content is unchanged.
                EXPECT_EQ(ReadText(job.pair.output), older);
                EXPECT_EQ(FilesIn(dir.Path()), before);
            }
}

TEST(PairJob, CancelledBeforeItStartsReadsNothing)
{
    TempFolder dir;
    PairJob job = PlainJob(dir, 40, 30);
    // Had the job read its inputs, this missing file would give Failed; Cancelled shows nothing
    // was read.
    job.pair.right = dir / "missing.bmp";  // would fail if it were read
    std::atomic<bool> cancel{true};
    job.cancel = &cancel;
    bool told = false;
    job.progress = [&](int, int) { told = true; };
    EXPECT_EQ(pipeline::MakePair(job).status, Status::Cancelled);
    // The progress callback is never called.
    EXPECT_FALSE(told);
    EXPECT_FALSE(std::filesystem::exists(job.pair.output));
}

// The reasons zorvel-cli prints after a failed pair's names: the left
// picture's error before the right one's.
TEST(PairJob, UnreadablePicturesFailWithZorvelCliMessages)
{
    TempFolder dir;
    WriteBmp32File(Scene(13, 7, 1), dir / "good.bmp");
    std::ofstream(dir / "text.bmp", std::ios::binary) << "not a picture at all";
    std::ofstream(dir / "empty.jpg", std::ios::binary) << std::string("\xff\xd8\xff\xd9", 4);
    const std::string missing = dir / "missing.bmp";
    struct Case {
        std::string left, right, reason;
    } const cases[] = {
        {dir / "good.bmp", missing, "Cannot open file \"" + missing + "\". No such file or directory"},
        {missing, dir / "text.bmp", "Cannot open file \"" + missing + "\". No such file or directory"},
        {dir / "text.bmp", dir / "good.bmp", "unsupported picture format"},
        {dir / "good.bmp", dir / "empty.jpg", "JPEG error #51: JPEG datastream contains no image"},
        {dir / "good.bmp", dir.Path(), "Cannot open file \"" + dir.Path() + "\". Is a directory"},
    };
    for (const Case& c : cases)
        for (const int threads : {1, 2})
            for (const bool inMemory : {false, true}) {
                SCOPED_TRACE(c.left + " + " + c.right + ", threads " + std::to_string(threads) +
                             (inMemory ? ", in memory" : ""));
                PairJob job;
                job.pair = pipeline::PairNames{c.left, c.right, dir / "out.bmp"};
                job.threads = threads;
                const PairOutcome outcome = inMemory ? pipeline::MakePairPicture(job) : pipeline::MakePair(job);
                EXPECT_EQ(outcome.status, Status::Failed);
                EXPECT_EQ(outcome.reason, c.reason);
                // A failed pair leaves no output file, whether it was made in memory or for a
                // file.
                EXPECT_FALSE(std::filesystem::exists(dir / "out.bmp"));
            }
}

// A pair whose error has no words is still a failure: zorvel-cli counts an
// empty reason as a pair made.
TEST(PairJob, ErrorsWithoutWordsStillGiveAReason)
{
    // Three kinds of exception with empty messages, the standard ones and PlatformError, all map
    // to the same fixed reason.
    for (const std::exception_ptr& error :
         {std::make_exception_ptr(std::runtime_error("")), std::make_exception_ptr(PlatformError("")),
          std::make_exception_ptr(std::logic_error(""))})
        EXPECT_EQ(pipeline::FailureReason(error), "unexpected error");
    // A PlatformError made of two parts is reported as "first: second".
    EXPECT_EQ(pipeline::FailureReason(std::make_exception_ptr(PlatformError("Cannot read", "EOF"))),
              "Cannot read: EOF");
}

}  // namespace
}  // namespace zorvel::testing
