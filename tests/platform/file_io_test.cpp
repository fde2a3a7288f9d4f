#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("zorvel-fileio-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }
    static std::string Contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void Write(const std::string& path, const std::string& text)
    {
        ReplaceFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        return names;
    }
    fs::path folder_;
};

// Runs body in a child process and returns its wait status. The child ends
// with body's result as its exit status.
int InChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The three ways of writing a file, each writing `text`.
struct Writer {
    const char* name;
    std::function<void(const std::string& path, const std::string& text)> write;
};
const Writer kWriters[] = {
    {"whole", [](const std::string& path, const std::string& text) {
         ReplaceFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
     }},
    {"streamed", [](const std::string& path, const std::string& text) {
         ReplaceFileStreamed(path, [&](FileSink& sink) {
             for (std::size_t at = 0; at < text.size(); at += 1000)
                 sink.Write(reinterpret_cast<const std::uint8_t*>(text.data()) + at, std::min<std::size_t>(1000, text.size() - at));
         });
     }},
    {"at positions", [](const std::string& path, const std::string& text) {
         ReplaceFileAtPositions(path, text.size(), [&](PositionedFileSink& sink) {
             for (std::size_t at = 0; at < text.size(); at += 1000)
                 sink.WriteAt(at, reinterpret_cast<const std::uint8_t*>(text.data()) + at, std::min<std::size_t>(1000, text.size() - at));
         });
     }},
};

TEST_F(FileIoTest, ReadsWhatWasWrittenAndReplacesInOneStep)
{
    const std::string path = (folder_ / "a file ü.bin").string();
    Write(path, "first");
    Write(path, "second, longer");
    const FileBytes bytes = ReadWholeFile(path);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()), "second, longer");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, ReadErrorsNameTheFileAndTheReason)
{
    struct Case {
        const char* name;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", (folder_ / "missing.bmp").string(), "No such file or directory"},
        {"folder", folder_.string(), "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            ReadWholeFile(c.path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PlatformError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + c.path + "\". " + c.reason) << c.name;
        }
    }
    const FileBytes empty = [&] {
        Write((folder_ / "empty").string(), "");
        return ReadWholeFile((folder_ / "empty").string());
    }();
    EXPECT_EQ(empty.Size(), 0u);
}

TEST_F(FileIoTest, FullDiskReportsTheReason)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    try {
        Write("/dev/full", "data");
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(FileIoTest, ReplacedFileKeepsItsPermissions)
{
    const std::string path = (folder_ / "out.bmp").string();
    Write(path, "one");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    Write(path, "two");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Names of up to 255 bytes are valid, also when the temporary name beside
// them could not be that long.
TEST_F(FileIoTest, LongestValidNamesAreWrittenAndReplaced)
{
    std::string cyrillic;
    for (int i = 0; i < 125; ++i) cyrillic += "ж";  // two bytes each
    const std::string names[] = {std::string(251, 'n') + ".bmp", cyrillic + ".bmp", std::string(237, 'x')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        for (const Writer& writer : kWriters) {
            SCOPED_TRACE(writer.name);
            const std::string path = (folder_ / name).string();
            writer.write(path, "first");
            writer.write(path, "second");
            EXPECT_EQ(Contents(path), "second");
        }
    }
    EXPECT_EQ(Names().size(), 3u);
}

// Under a file-size limit the write fails with the reason instead of ending
// the process with SIGXFSZ, and the previous file is all that is left.
TEST_F(FileIoTest, FileSizeLimitFailsTheWriteAndKeepsThePreviousFile)
{
    const std::string path = (folder_ / "out.bmp").string();
    Write(path, "previous");
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const int status = InChild([&] {
            // The signal of the limit with its default action, which ends the process.
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
            try {
                writer.write(path, std::string(16384, 'x'));
            } catch (const PlatformError& e) {
                return std::string(e.what()) == "Cannot write file \"" + path + "\". File too large" ? 0 : 11;
            }
            return 12;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit set, 11: another message, 12: no error";
        EXPECT_EQ(Contents(path), "previous");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bmp"});
    }
}

// A program ending on SIGINT or SIGTERM in the middle of a write leaves the
// previous file and no temporary file, and ends with 128 + the signal.
TEST_F(FileIoTest, InterruptedWriteRemovesTheTemporaryFile)
{
    const std::string path = (folder_ / "out.bmp").string();
    Write(path, "previous");
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            RemoveTemporaryFilesOnInterrupt();
            ReplaceFileStreamed(path, [&](FileSink& sink) {
                static const std::string half(8192, 'h');
                sink.Write(reinterpret_cast<const std::uint8_t*>(half.data()), half.size());
                (void)!::write(ready[1], "r", 1);  // the temporary file exists now
                for (;;) ::pause();
            });
            ::_exit(20);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(Names().size(), 2u) << "the temporary file beside the previous one";
        ::kill(child, signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(Contents(path), "previous");
        EXPECT_EQ(Names(), std::vector<std::string>{"out.bmp"});
    }
}

}  // namespace
}  // namespace zorvel
