#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "picture_files/ResultFile.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/TempFolder.h"

namespace zorvel {
namespace {

TEST(ResultFileTest, BmpSuffixIsAppendedOnlyWhenMissing)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {
        {"/out/stereo", "/out/stereo.bmp"},
        {"/out/stereo.bmp", "/out/stereo.bmp"},
        {"/out/stereo.BMP", "/out/stereo.BMP"},
        {"/out/stereo.Bmp", "/out/stereo.Bmp"},
        {"/out/stereo.jpg", "/out/stereo.jpg.bmp"},
        {"/out/stereobmp", "/out/stereobmp.bmp"},
        {"/out/.bmp", "/out/.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithBmpSuffix(c.chosen), c.written) << c.chosen;
}

namespace fs = std::filesystem;

std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// A temporary folder standing for /tmp, with a file of someone else's that
// a planted link points to.
class PreviewFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        victim_ = base_ / "someone-elses.txt";
        std::ofstream(victim_) << "not yours";
    }

    testing::TempFolder scratch_{"zorvel-preview-test"};
    const fs::path base_ = scratch_.Dir();
    fs::path victim_;
};

TEST_F(PreviewFileTest, WithoutARuntimeFolderAPrivateFolderOfOurOwnIsMade)
{
    EXPECT_EQ(PreviewFolder("/run/user/1000", base_.string()), "/run/user/1000");

    // The name the preview once had in the shared folder, planted as a link.
    fs::create_symlink(victim_, base_ / "temp.bmp");
    const fs::path folder = PreviewFolder("", base_.string());
    EXPECT_EQ(folder.parent_path(), base_);
    EXPECT_NE(PreviewFolder("", base_.string()), folder.string()) << "each folder is made new";
    EXPECT_TRUE(S_ISDIR(ModeOf(folder)));
    EXPECT_EQ(ModeOf(folder) & 07777, 0700u);

    const TBitmap picture = testing::FilledPicture(3, 2, Color{200, 120, 90});
    const std::string written = WritePreviewFile(picture, folder.string());
    EXPECT_EQ(written, (folder / "temp.bmp").string());
    EXPECT_TRUE(S_ISREG(ModeOf(written)));
    EXPECT_EQ(ModeOf(written) & 07777, 0600u);
    EXPECT_TRUE(testing::PicturesEqual(picture, ReadBmpFile(written)));
    EXPECT_EQ(Contents(victim_), "not yours");
    EXPECT_TRUE(fs::is_symlink(base_ / "temp.bmp"));

    EXPECT_THROW(PreviewFolder("", (base_ / "missing").string()), PlatformError);
}

TEST_F(PreviewFileTest, ALinkInTheFolderIsReplacedNotFollowed)
{
    const fs::path folder = base_ / "own";
    fs::create_directory(folder);
    fs::create_symlink(victim_, folder / "temp.bmp");
    const TBitmap first = testing::FilledPicture(2, 2, Color{1, 2, 3});
    WritePreviewFile(first, folder.string());
    EXPECT_EQ(Contents(victim_), "not yours");
    EXPECT_TRUE(S_ISREG(ModeOf(folder / "temp.bmp")));
    EXPECT_EQ(ModeOf(folder / "temp.bmp") & 07777, 0600u);
    EXPECT_TRUE(testing::PicturesEqual(first, ReadBmpFile((folder / "temp.bmp").string())));

    // A preview of a file left with wider permissions narrows them.
    ::chmod((folder / "temp.bmp").c_str(), 0644);
    const TBitmap second = testing::FilledPicture(4, 1, Color{9, 8, 7});
    WritePreviewFile(second, folder.string());
    EXPECT_EQ(ModeOf(folder / "temp.bmp") & 07777, 0600u);
    EXPECT_TRUE(testing::PicturesEqual(second, ReadBmpFile((folder / "temp.bmp").string())));
}

}  // namespace
}  // namespace zorvel
