#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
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
    fs::path folder_;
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

}  // namespace
}  // namespace zorvel
