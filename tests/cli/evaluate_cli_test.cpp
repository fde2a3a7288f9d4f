#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "cli/Evaluation.h"
#include "methods/Evaluate.h"

namespace zorvel::cli {
namespace {

using namespace zorvel::testing;

// The report is the viewing model's figures of every method's own kernel:
// the same as the library gives for the pictures as read.
TEST(CliEvaluate, JsonIsEveryMethodsFiguresForTheGlasses)
{
    const TempFolder folder;
    const TBitmap left = Scene(40, 30, 1), right = Scene(40, 30, 2);
    WriteBmp32File(left, folder / "l.bmp");
    WriteBmp32File(right, folder / "r.bmp");

    const Outcome json = RunCli({"--evaluate", folder / "l.bmp", folder / "r.bmp", "--glasses", "amber-blue", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto rows = methods::EvaluateMethods(left, right, methods::Glasses::AmberBlue, std::nullopt, 1);
    EXPECT_EQ(json.out, QualityJson(rows));
    for (const methods::MethodInfo& method : methods::AllMethods())
        EXPECT_NE(json.out.find("{\"method\": \"" + std::string(method.name) + "\", \"glasses\": \"amber-blue\""),
                  std::string::npos)
            << method.name;

    // Swapped, the report is the other way round's; the table is for people.
    const Outcome table = RunCli({"--evaluate", folder / "l.bmp", folder / "r.bmp", "--swap", "-j", "2"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, QualityTable(methods::EvaluateMethods(right, left, methods::Glasses::RedCyan,
                                                               std::nullopt, 1)));
}

// Read by bands (two for a picture of 4000 x 70, on two threads),
// the report is the one of the whole pictures; on a terminal a progress line
// shows while it works and is gone before the report.
TEST(CliEvaluate, BandsGiveTheWholePicturesReportWithProgressOnATerminal)
{
    const TempFolder folder;
    const TBitmap left = Scene(4000, 70, 3), right = Scene(4000, 70, 4);
    WriteBmp32File(left, folder / "l.bmp");
    WriteBmp32File(right, folder / "r.bmp");
    const std::string expected =
        QualityTable(methods::EvaluateMethods(left, right, methods::Glasses::RedCyan, std::nullopt, 1));
    const Outcome plain = RunCli({"--evaluate", folder / "l.bmp", folder / "r.bmp", "-j", "2"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, expected);
    EXPECT_EQ(plain.err, "") << "no progress line off a terminal";

    const auto [status, shown] = RunOnTerminal({"--evaluate", folder / "l.bmp", folder / "r.bmp", "-j", "2"}, true);
    EXPECT_EQ(status, 0);
    const std::string line =
        "\rzorvel-cli: evaluating " + std::to_string(methods::AllMethods().size()) + " methods: 0 %";
    EXPECT_EQ(shown.rfind(line, 0), 0u) << shown;
    const auto erased = shown.find("\r\033[K");
    ASSERT_NE(erased, std::string::npos) << shown;
    EXPECT_NE(shown.find("method      crosstalk", erased), std::string::npos) << shown;
}

TEST(CliEvaluate, WrongCallsAndUnreadablePictures)
{
    const TempFolder folder;
    WriteBmp32File(Scene(40, 30, 1), folder / "l.bmp");
    WriteBmp32File(Scene(41, 30, 2), folder / "wide.bmp");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--evaluate", folder / "l.bmp"}, 2, "--evaluate expected two pictures, LEFT and RIGHT, got 1"},
        {{"--json", folder / "l.bmp", folder / "l.bmp", "-o", folder / "x.bmp"}, 2, "unknown option '--json'"},
        {{"--evaluate", folder / "l.bmp", folder / "l.bmp", "-o", folder / "x.bmp"}, 2, "not '-o'"},
        {{"--evaluate", folder / "l.bmp", folder / "l.bmp", "--glasses", "red-blue"}, 2, "not 'red-blue'"},
        // The window's message is Russian; the command line's are English.
        {{"--evaluate", folder / "l.bmp", folder / "wide.bmp"}, 1,
         "zorvel-cli: " + (folder / "l.bmp") + ", " + (folder / "wide.bmp") +
             ": the pictures differ in size: 40 x 30 and 41 x 30 pixels\n"},
        {{"--evaluate", folder / "l.bmp", folder / "missing.bmp"}, 1, "missing.bmp"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments.back() << ": " << outcome.err;
        EXPECT_EQ(outcome.err.find_first_of("\x80\xff"), std::string::npos) << "English only: " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    }
}

// --matrix FILE is read as the run reads it: a device, a pipe or a folder is
// refused at once (no endless read of /dev/zero, no wait for a pipe's writer),
// with the same message in both.
TEST(CliEvaluate, MatrixFilesThatAreNotFilesAreRefusedAtOnce)
{
    const TempFolder folder;
    WriteBmp32File(Scene(8, 6, 1), folder / "l.bmp");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "dir");
    std::filesystem::create_symlink("/dev/zero", folder / "zero.txt");
    const std::string l = folder / "l.bmp";
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {"/dev/zero", "Not a regular file"},
        {folder / "zero.txt", "Not a regular file"},
        {folder / "fifo", "Not a regular file"},
        {folder / "dir", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string message =
            "zorvel-cli: Cannot open file \"" + c.path + "\". " + c.reason + " (see zorvel-cli --help)\n";
        const Outcome evaluate = RunCli({"--evaluate", l, l, "--matrix", c.path}, "", 60);
        EXPECT_EQ(evaluate.status, 2);
        EXPECT_EQ(evaluate.err, message);
        EXPECT_EQ(evaluate.out, "");
        const Outcome run = RunCli({l, l, "-o", folder / "out.bmp", "--matrix", c.path}, "", 60);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, message);
    }
    EXPECT_FALSE(Exists(folder / "out.bmp"));
}

// A report whose reader has gone (a closed pipe) is a failure with the
// reason, not a silent success.
TEST(CliEvaluate, ReportToAClosedPipeFails)
{
    const TempFolder folder;
    WriteBmp32File(Scene(8, 6, 1), folder / "l.bmp");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string err = folder / "err.txt";
    std::vector<std::string> all{ZORVEL_CLI_PATH, "--evaluate", folder / "l.bmp", folder / "l.bmp"};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);  // no reader left once the parent closes its end
        ::dup2(pipe[1], STDOUT_FILENO);
        const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(errFile, STDERR_FILENO);
        std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
        ::execv(ZORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadText(err), "zorvel-cli: Cannot write to standard output. Broken pipe\n");
}

// After "--" every argument is a picture, also one named --evaluate: the call
// is a run of that pair, not an evaluation.
TEST(CliEvaluate, EvaluateAfterDoubleDashIsAFileName)
{
    const TempFolder folder;
    WriteBmp32File(Scene(8, 6, 1), folder / "--evaluate");
    WriteBmp32File(Scene(8, 6, 2), folder / "r.bmp");
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.Dir());
    const Outcome outcome = RunCli({"-q", "-o", folder / "out.bmp", "--", "--evaluate", "r.bmp"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadBytes(folder / "out.bmp"), EncodeBmp32(WindowRecipe(Scene(8, 6, 1), Scene(8, 6, 2), Recipe{})));

    // And in an evaluation, a picture named --evaluate after "--" is a picture.
    std::filesystem::current_path(folder.Dir());
    const Outcome evaluate = RunCli({"--evaluate", "--json", "--", "--evaluate", "r.bmp"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(evaluate.status, 0) << evaluate.err;
    EXPECT_EQ(evaluate.out, QualityJson(methods::EvaluateMethods(Scene(8, 6, 1), Scene(8, 6, 2),
                                                                 methods::Glasses::RedCyan, std::nullopt, 1)));
}

}  // namespace
}  // namespace zorvel::cli
