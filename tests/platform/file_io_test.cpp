#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "picture_files/PictureLoader.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "support/TempFolder.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
protected:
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
    testing::TempFolder scratch_{"zorvel-fileio"};
    const fs::path folder_ = scratch_.Dir();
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

// A folder that may be written but not read (mode 0300) still takes the
// file, as before the folder was flushed: it is opened without reading.
TEST_F(FileIoTest, FolderThatCannotBeReadIsWritten)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as another user";
    // nobody must be able to pass through the test's private folder.
    fs::permissions(folder_, fs::perms::others_exec, fs::perm_options::add);
    const fs::path folder = folder_ / "write-only";
    fs::create_directory(folder);
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    const std::string path = (folder / "out.bmp").string();
    const int status = InChild([&] {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
        try {
            Write(path, "written");
        } catch (const PlatformError&) {
            return 11;
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot become nobody, 11: the write failed";
    EXPECT_EQ(Contents(path), "written");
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

// Runs check in a child process, so that a read that blocks or exhausts the
// memory cannot take the test run with it. The child's address space may grow
// by 256 MiB at most, and it is ended if it blocks for a minute (a refusal
// takes microseconds). Returns what check returned, or how the child ended.
std::string InChild(const std::function<std::string()>& check)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_AS, &bound);
        ::alarm(60);
        std::string result;
        try {
            result = check();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        const ssize_t ignored = ::write(pipeEnds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char chunk[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) result.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    return result;
}

// The message a read gives, or "read" when it succeeds.
std::string ErrorOf(const std::function<void()>& read)
{
    try {
        read();
        return "read";
    } catch (const PlatformError& e) {
        return e.what();
    }
}

// Bytes read by this process so far (read and pread count, mappings do not).
std::uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

TEST_F(FileIoTest, WhatIsNotARegularFileIsRefusedWithoutBlocking)
{
    // A pipe with no writer: opening it for reading would wait for one.
    const std::string pipe = (folder_ / "pipe.bmp").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string jpegPipe = (folder_ / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(jpegPipe.c_str(), 0600), 0);
    const std::string iconPipe = (folder_ / "pipe.ico").string();
    ASSERT_EQ(::mkfifo(iconPipe.c_str(), 0600), 0);
    const std::string zero = (folder_ / "zero.bmp").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string folder = (folder_ / "folder.bmp").string();
    fs::create_directory(folder);

    const auto refusal = [](const std::string& path) { return "Cannot open file \"" + path + "\". Not a regular file"; };
    struct Case {
        const char* name;
        std::function<void()> read;
        std::string expected;
    };
    const Case cases[] = {
        {"pipe through the picture loader", [&] { LoadPictureFile(pipe); }, refusal(pipe)},
        {"pipe as a JPEG", [&] { ReadJpegFile(jpegPipe); }, refusal(jpegPipe)},
        {"pipe as an icon", [&] { LoadPictureFile(iconPipe); }, refusal(iconPipe)},
        {"link to /dev/zero", [&] { LoadPictureFile(zero); }, refusal(zero)},
        {"/dev/zero as a JPEG", [&] { ReadJpegFile("/dev/zero"); }, refusal("/dev/zero")},
        {"/dev/urandom as a bitmap", [&] { ReadBmpFile("/dev/urandom"); }, refusal("/dev/urandom")},
        {"folder", [&] { ReadBmpFile(folder); }, "Cannot open file \"" + folder + "\". Is a directory"},
    };
    for (const Case& c : cases) EXPECT_EQ(InChild([&] { return ErrorOf(c.read); }), c.expected) << c.name;
    // The list of pairs of zorvel-cli may come through a pipe, from another program.
    std::thread writer([&] {
        std::ofstream out(pipe);
        out << "a.bmp\tb.bmp\n";
    });
    const FileBytes list = ReadWholeFile(pipe);
    writer.join();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.Data()), list.Size()), "a.bmp\tb.bmp\n");
}

// A picture file that another program cuts short while we read it (an
// editor saving in place): the read fails with a message, the process lives.
TEST_F(FileIoTest, FileCutShortWhileItIsReadIsAnError)
{
    const std::string bitmap = (folder_ / "cut.bmp").string();
    TBitmap picture;
    picture.SetSize(300, 200);
    WriteBmp32File(picture, bitmap);
    const std::string jpeg = (folder_ / "cut.jpg").string();
    fs::copy_file(std::string(ZORVEL_TEST_DATA) + "/jpeg/progressive.jpg", jpeg);
    const auto cutShort = [](const std::string& path) {
        return "Cannot read file \"" + path + "\". The file became shorter while it was read";
    };
    const auto halve = [](const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); };

    struct Case {
        const char* name;
        std::string path;
        std::function<void(const InputFile&)> read;
    };
    const Case cases[] = {
        {"bytes", bitmap, [](const InputFile& f) { std::vector<std::uint8_t> all(f.Size()); f.ReadAt(0, all.data(), all.size()); }},
        {"bitmap", bitmap, [](const InputFile& f) { ReadBmp(f); }},
        {"JPEG", jpeg, [](const InputFile& f) { ReadJpeg(f); }},
    };
    for (const Case& c : cases) {
        const std::string copy = c.path + ".copy";
        fs::copy_file(c.path, copy, fs::copy_options::overwrite_existing);
        const InputFile file(copy);
        halve(copy);
        EXPECT_EQ(InChild([&] { return ErrorOf([&] { c.read(file); }); }), cutShort(copy)) << c.name;
    }

    // Rows of a bitmap read after its headers: the reader is made, then the file shrinks.
    const InputFile file(bitmap);
    const BmpRowReader rows(file);
    halve(bitmap);
    std::vector<std::uint32_t> row(300);
    std::uint32_t* rowPointer = row.data();
    EXPECT_EQ(ErrorOf([&] { rows.ReadRows(0, 1, &rowPointer); }), cutShort(bitmap));
}

// A 4 GiB file whose headers describe a small picture, or nothing: refused or
// read without reading it whole, and without taking its size in memory.
TEST_F(FileIoTest, HugeFilesAreReadOnlyAsFarAsThePictureNeeds)
{
    constexpr std::uint64_t kHuge = std::uint64_t{4} << 30;
    const std::string zeros = (folder_ / "zeros.bmp").string();
    { std::ofstream(zeros).put('\0'); }
    fs::resize_file(zeros, kHuge);  // sparse: takes no room on the disk
    const std::string small = (folder_ / "small.bmp").string();
    TBitmap picture;
    picture.SetSize(3, 2);
    picture.SetPixel(2, 1, Color{1, 2, 3});
    WriteBmp32File(picture, small);
    fs::resize_file(small, kHuge);
    const std::string jpeg = (folder_ / "small.jpg").string();
    fs::copy_file(std::string(ZORVEL_TEST_DATA) + "/jpeg/baseline_420.jpg", jpeg);
    const std::uint64_t jpegBytes = fs::file_size(jpeg);
    fs::resize_file(jpeg, kHuge);

    const auto readsLittle = [](const std::function<std::string()>& read) {
        return InChild([&] {
            const std::uint64_t before = BytesRead();
            std::string result = read();
            const std::uint64_t taken = BytesRead() - before;
            return taken < (1u << 20) ? result : result + ", " + std::to_string(taken) + " bytes read";
        });
    };
    EXPECT_EQ(readsLittle([&] { return ErrorOf([&] { ReadBmpFile(zeros); }); }), kInvalidBitmapMessage);
    EXPECT_EQ(readsLittle([&] {
                  const TBitmap back = ReadBmpFile(small);
                  return back.Width() == 3 && back.Height() == 2 && back.Pixel(2, 1) == (Color{1, 2, 3}) ? "read" : "wrong picture";
              }),
              "read");
    // libjpeg stops where the picture ends; what follows is not looked at.
    EXPECT_EQ(readsLittle([&] { return ErrorOf([&] { ReadJpegFile(jpeg); }); }), "read") << jpegBytes;
}

}  // namespace
}  // namespace zorvel
