// How zorvel-cli writes its results: what reaches the disk and when, what is
// left when a write cannot finish, and the runs that would lose a result.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "support/ReferenceTools.h"

namespace zorvel::testing {
namespace {

class CliWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBmp32File(Scene(40, 30, 1), dir / "left.bmp");
        WriteBmp32File(Scene(40, 30, 2), dir / "right.bmp");
    }
    TempFolder dir;
};

// The new file is flushed before it replaces the old one and the folder
// after that, so that a power cut leaves one of the two whole: seen in the
// system calls the real program makes (strace).
TEST_F(CliWrites, ResultReachesTheDiskBeforeAndAfterTheRename)
{
    REQUIRE_REFERENCE_TOOL(std::system("strace -o /dev/null true 2>/dev/null") == 0, "strace (able to trace here)");
    WriteText(dir / "out.bmp", "previous");
    const std::string log = dir / "strace.log";
    // LeakSanitizer cannot run in a process that is already being traced.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -y -o '" + log + "' -e 'trace=/^(fsync|fdatasync|rename.*)$' " +
                                ZORVEL_CLI_PATH + " '" + dir / "left.bmp" + "' '" + dir / "right.bmp" + "' -o '" +
                                dir / "out.bmp" + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" = 0") != std::string::npos) calls.push_back(line);
    // renameat(3</folder>, ".temporary", 3</folder>, "out.bmp") = 0, or rename("/folder/.temporary", "/folder/out.bmp")
    const std::regex rename(R"re(rename[a-z0-9]*\((?:\d+<([^>]*)>, )?"([^"]*)", (?:\d+<[^>]*>, )?"([^"]*)")re");
    std::size_t renamed = calls.size();
    std::string temporary;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::smatch m;
        if (std::regex_search(calls[i], m, rename) && m[3].str().find("out.bmp") != std::string::npos) {
            renamed = i;
            temporary = m[2].str().substr(m[2].str().find_last_of('/') + 1);
        }
    }
    ASSERT_LT(renamed, calls.size()) << "no rename onto out.bmp in:\n" << ReadText(log);
    const auto flushed = [&](std::size_t from, std::size_t to, const std::string& pathEnd) {
        for (std::size_t i = from; i < to; ++i)
            if (calls[i].find("sync(") != std::string::npos &&
                calls[i].find(pathEnd + ">)") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(flushed(0, renamed, "/" + temporary)) << "the new file is not flushed before the rename:\n" << ReadText(log);
    EXPECT_TRUE(flushed(renamed + 1, calls.size(), dir.Path())) << "the folder is not flushed after the rename:\n"
                                                                   << ReadText(log);
    EXPECT_EQ(ReadBytes(dir / "out.bmp").size(), 54u + 40 * 30 * 4);
}


// Starts zorvel-cli with the arguments after running prepare in the child;
// its standard output and error go to /dev/null.
pid_t StartCli(const std::vector<std::string>& arguments, const std::function<void()>& prepare)
{
    std::vector<std::string> all{ZORVEL_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        prepare();
        ::execv(ZORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    return child;
}

int WaitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Under a file-size limit the pair fails with the reason, in every format;
// the process does not end on SIGXFSZ, and the previous result is all that
// is left.
TEST_F(CliWrites, FileSizeLimitFailsThePair)
{
    for (const char* name : {"out.bmp", "out.png", "out.tif", "out.jpg"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / name;
        WriteText(out, "previous");
        const std::string err = dir / "err.txt";
        const pid_t child = StartCli({"-q", dir / "left.bmp", dir / "right.bmp", "-o", out}, [&] {
            const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(errFile, STDERR_FILENO);
            // As a shell starts it after `ulimit -f 1`: the signal with its default action.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1024;  // of the bitmap's 4854 bytes, some 3.6 KB of the others
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        const int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadText(err), "zorvel-cli: " + dir / "left.bmp" + " + " + dir / "right.bmp" +
                                     ": Cannot write file \"" + out + "\". File too large\n");
        EXPECT_EQ(ReadText(out), "previous");
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"err.txt", "left.bmp", name, "right.bmp"}));
        std::filesystem::remove(out);
    }
}

// Ctrl+C or kill while two results are being written: both temporary files
// go, the previous results stay, and the status is 128 + the signal. The
// writes are held by a preloaded pwritev() that tells the test when they
// have begun (hold_writes.cpp).
TEST_F(CliWrites, InterruptedRunRemovesItsTemporaryFiles)
{
    // Ctrl+C, kill, a closed terminal or ssh session, a user's signal, a timer.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(signal);
        WriteText(dir / "out1.bmp", "previous 1");
        WriteText(dir / "out2.bmp", "previous 2");
        WriteText(dir / "pairs.txt", dir / "left.bmp" + "\t" + dir / "right.bmp" + "\t" + dir / "out1.bmp" + "\n" +
                                         dir / "right.bmp" + "\t" + dir / "left.bmp" + "\t" + dir / "out2.bmp" + "\n");
        const std::vector<std::string> before = NamesIn(dir.Path());
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = StartCli({"--pairs", dir / "pairs.txt", "-j", "2"}, [&] {
            ::close(told[0]);
            ::setenv("LD_PRELOAD", ZORVEL_HOLD_WRITES_PATH, 1);
            ::setenv("ZORVEL_HOLD_WRITES_FD", std::to_string(told[1]).c_str(), 1);
            // The sanitizer build checks that its runtime comes first; the hook goes first here.
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        });
        ::close(told[1]);
        char bytes[2];
        std::size_t got = 0;
        while (got < 2) {
            const ssize_t n = ::read(told[0], bytes + got, 2 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(told[0]);
        EXPECT_EQ(got, 2u) << "the two writes did not begin";
        EXPECT_EQ(NamesIn(dir.Path()).size(), before.size() + 2) << "two temporary files beside the results";
        ::kill(child, signal);
        const int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(NamesIn(dir.Path()), before);
        EXPECT_EQ(ReadText(dir / "out1.bmp"), "previous 1");
        EXPECT_EQ(ReadText(dir / "out2.bmp"), "previous 2");
    }
}

// A signal ignored by whoever started the program (nohup ignores SIGHUP)
// stays ignored: the run goes on until a signal that is not ignored comes.
TEST_F(CliWrites, IgnoredHangupStaysIgnored)
{
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const pid_t child = StartCli({dir / "left.bmp", dir / "right.bmp", "-o", dir / "out.bmp"}, [&] {
        ::close(told[0]);
        std::signal(SIGHUP, SIG_IGN);
        ::setenv("LD_PRELOAD", ZORVEL_HOLD_WRITES_PATH, 1);
        ::setenv("ZORVEL_HOLD_WRITES_FD", std::to_string(told[1]).c_str(), 1);
        const char* asan = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    });
    ::close(told[1]);
    char byte = 0;
    EXPECT_EQ(::read(told[0], &byte, 1), 1) << "the write did not begin";
    ::close(told[0]);
    // Both come while the write is held; a hangup taken would end it first, as 129.
    ::kill(child, SIGHUP);
    ::kill(child, SIGTERM);
    const int status = WaitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"left.bmp", "right.bmp"}));
}

// A full disk while a result's rows are written says so, in every format
// (the TIFF writer once blamed missing rows), and keeps the previous file.
// The disk is made full by a preloaded pwritev() that fails past a given
// byte (hold_writes.cpp); the pictures are large enough for several bands.
TEST_F(CliWrites, FullDiskSaysSo)
{
    WriteBmp32File(Scene(1024, 2100, 1), dir / "left.bmp");
    WriteBmp32File(Scene(1024, 2100, 2), dir / "right.bmp");
    for (const char* name : {"out.tif", "out.bmp"}) {
        SCOPED_TRACE(name);
        const std::string out = dir / name;
        WriteText(out, "previous");
        const std::string err = dir / "err.txt";
        const pid_t child = StartCli({"-q", dir / "left.bmp", dir / "right.bmp", "-o", out}, [&] {
            const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(errFile, STDERR_FILENO);
            ::setenv("LD_PRELOAD", ZORVEL_HOLD_WRITES_PATH, 1);
            ::setenv("ZORVEL_DISK_FULL_AT", "100000", 1);  // the header fits, the rows do not
            const char* asan = std::getenv("ASAN_OPTIONS");
            ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
        });
        const int status = WaitFor(child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadText(err), "zorvel-cli: " + dir / "left.bmp" + " + " + dir / "right.bmp" +
                                     ": Cannot write file \"" + out + "\". No space left on device\n");
        EXPECT_EQ(ReadText(out), "previous");
        EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"err.txt", "left.bmp", name, "right.bmp"}));
        std::filesystem::remove(out);
    }
}

// A result named by a symbolic link replaces the link, like a file of that
// name, and leaves the file it pointed to alone, whatever that file is.
TEST_F(CliWrites, ResultReplacesALinkNotItsTarget)
{
    namespace fs = std::filesystem;
    WriteText(dir / "victim.txt", "keep me");
    fs::create_symlink(dir / "victim.txt", dir / "out.bmp");
    fs::create_symlink(dir / "nowhere.txt", dir / "dangling.bmp");
    for (const std::string name : {"out.bmp", "dangling.bmp"}) {
        SCOPED_TRACE(name);
        const Outcome run = RunCli({dir / "left.bmp", dir / "right.bmp", "-o", dir / name, "-q"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(fs::is_symlink(dir / name));
        EXPECT_EQ(ReadBytes(dir / name), EncodeBmp32(WindowRecipe(Scene(40, 30, 1), Scene(40, 30, 2), Recipe{})));
    }
    EXPECT_EQ(ReadText(dir / "victim.txt"), "keep me");
    EXPECT_FALSE(Exists(dir / "nowhere.txt"));
}

// -o - into a reader that goes away (| head -c 10): the pair fails with the
// reason and the status is 1, instead of a silent end by SIGPIPE.
TEST_F(CliWrites, ReaderThatGoesAwayFailsThePair)
{
    WriteBmp32File(Scene(1000, 300, 1), dir / "left.bmp");  // far more than a pipe holds
    WriteBmp32File(Scene(1000, 300, 2), dir / "right.bmp");
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string err = dir / "err.txt";
    const pid_t child = StartCli({dir / "left.bmp", dir / "right.bmp", "-o", "-", "--format", "bmp"}, [&] {
        ::close(pipe[0]);
        ::dup2(pipe[1], STDOUT_FILENO);
        const int errFile = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(errFile, STDERR_FILENO);
        // As a shell starts it: the signal with its default action.
        std::signal(SIGPIPE, SIG_DFL);
    });
    ::close(pipe[1]);
    char first[10];
    EXPECT_EQ(::read(pipe[0], first, sizeof first), 10);
    ::close(pipe[0]);
    const int status = WaitFor(child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = ReadText(err);
    EXPECT_EQ(text.rfind("zorvel-cli: " + dir / "left.bmp" + " + " + dir / "right.bmp" +
                             ": Cannot write to standard output. Broken pipe\nzorvel-cli: 0 pairs made, 1 failed, ",
                         0),
              0u)
        << text;
}

// Two pairs whose results are one file however it is spelt, or a result that
// is a picture of another pair, would lose a result or read one instead of
// the user's picture: such a run is a wrong call, and nothing is written.
TEST_F(CliWrites, RunsThatWouldLoseAResultAreRefused)
{
    namespace fs = std::filesystem;
    fs::create_directory(dir / "sub");
    WriteText(dir / "dup.bmp", "previous");
    fs::create_symlink(dir / "dup.bmp", dir / "link.bmp");
    fs::create_hard_link(dir / "dup.bmp", dir / "hard.bmp");
    const std::string l = dir / "left.bmp";
    const std::string r = dir / "right.bmp";
    const auto pair = [](const std::string& a, const std::string& b, const std::string& output) {
        return a + "\t" + b + "\t" + output + "\n";
    };
    const struct {
        const char* name;
        std::string list;
        std::string message;
    } cases[] = {
        {"the same name", pair(l, r, dir / "dup.bmp") + pair(r, l, dir / "dup.bmp"),
         "\"" + l + " + " + r + "\" and \"" + r + " + " + l + "\" would both be written to \"" + dir / "dup.bmp" + "\""},
        {"./ before the name", pair(l, r, dir / "dup.bmp") + pair(r, l, dir.Path() + "/./dup.bmp"), ""},
        {"a symbolic link", pair(l, r, dir / "dup.bmp") + pair(r, l, dir / "link.bmp"), ""},
        {"a hard link", pair(l, r, dir / "hard.bmp") + pair(r, l, dir / "dup.bmp"), ""},
        {"a new file through another folder", pair(l, r, dir / "new.bmp") + pair(r, l, dir / "sub/../new.bmp"),
         "\"" + l + " + " + r + "\" and \"" + r + " + " + l + "\" would both be written to \"" + dir / "new.bmp" +
             "\" and \"" + dir / "sub/../new.bmp" + "\", one file"},
        {"a result read by a later pair", pair(l, r, dir / "dup.bmp") + pair(dir / "link.bmp", r, dir / "other.bmp"),
         "the result of \"" + l + " + " + r + "\", \"" + dir / "dup.bmp" + "\", is also a picture of \"" +
             dir / "link.bmp" + " + " + r + "\""},
        {"a result read by an earlier pair", pair(l, dir / "new.bmp", dir / "other.bmp") + pair(l, r, dir / "new.bmp"),
         ""},
    };
    const std::vector<std::string> before = NamesIn(dir.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / "pairs.txt", c.list);
        for (const char* jobs : {"1", "2"}) {
            const Outcome run = RunCli({"--pairs", dir / "pairs.txt", "-j", jobs});
            EXPECT_EQ(run.status, 2) << run.err;
            if (!c.message.empty()) {
                EXPECT_EQ(run.err, "zorvel-cli: " + c.message + " (see zorvel-cli --help)\n");
            }
            EXPECT_EQ(NamesIn(dir.Path()).size(), before.size() + 1) << "only the list is new";
            EXPECT_EQ(ReadText(dir / "dup.bmp"), "previous");
        }
    }
    // A pair whose result replaces its own picture reads it first, as before.
    WriteText(dir / "pairs.txt", pair(dir / "dup.bmp", l, dir / "dup.bmp") + pair(l, r, dir / "other.bmp"));
    WriteBmp32File(Scene(40, 30, 3), dir / "dup.bmp");
    const Outcome run = RunCli({"--pairs", dir / "pairs.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir / "dup.bmp"), EncodeBmp32(WindowRecipe(Scene(40, 30, 3), Scene(40, 30, 1), Recipe{})));
}

}  // namespace
}  // namespace zorvel::testing
