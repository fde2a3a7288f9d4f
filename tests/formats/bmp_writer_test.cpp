#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"
#include "support/TempFolder.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;
using testing::MakePicture;
using testing::PicturesEqual;
using Bytes = std::vector<std::uint8_t>;

// A picture whose every pixel differs from its neighbours.
TBitmap PatternPicture(int width, int height)
{
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y, Color{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(y * 13 + x),
                                         static_cast<std::uint8_t>((x ^ y) * 29)});
    return picture;
}

class BmpWriterTest : public ::testing::Test {
protected:
    static Bytes Contents(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t FilesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }
    testing::TempFolder scratch_{"zorvel-bmpwriter"};
    const fs::path folder_ = scratch_.Dir();
};

TEST_F(BmpWriterTest, WritesTheExactBytesOfA3x2Picture)
{
    const TBitmap picture = MakePicture({{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                         {{1, 2, 3}, {4, 5, 6}, {255, 255, 255}}});
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 54 + 24, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,              // header size, width, height (bottom-up)
        1, 0, 32, 0, 0, 0, 0, 0, 24, 0, 0, 0,             // 1 plane, 32 bits, BI_RGB, 24 bytes of pixels
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // no resolution, no colour counts
        3, 2, 1, 0, 6, 5, 4, 0, 255, 255, 255, 0,         // bottom row first, blue green red 0
        0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0,
    };
    EXPECT_EQ(EncodeBmp32(picture), expected);
    const fs::path path = folder_ / "out.bmp";
    WriteBmp32File(picture, path.string());
    EXPECT_EQ(Contents(path), expected);
}

// The rows go to the file straight from the picture, many per system call
// (3 x 5000 needs several calls): the file must equal EncodeBmp32's bytes and
// read back equal.
TEST_F(BmpWriterTest, RoundTripsThroughTheReader)
{
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {5000, 3}, {3, 5000}, {4096, 2}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const TBitmap picture = PatternPicture(width, height);
        const fs::path path = folder_ / "round trip.bmp";
        WriteBmp32File(picture, path.string());
        EXPECT_EQ(Contents(path), EncodeBmp32(picture));
        const TBitmap back = ReadBmpFile(path.string());
        EXPECT_TRUE(PicturesEqual(picture, back));
        EXPECT_EQ(back.Format(), PixelFormat::Bits32);
    }
    EXPECT_EQ(FilesInFolder(), 1u);  // the file replaced in place, no temporary left
}

// A Python that has PIL, or an empty string.
std::string PythonWithPil()
{
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return python;
    return {};
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST_F(BmpWriterTest, PilReadsTheWrittenFile)
{
    const std::string python = PythonWithPil();
    REQUIRE_REFERENCE_TOOL(!python.empty(), "python3 with PIL (python3-pil)");
    const TBitmap picture = PatternPicture(5, 3);
    const fs::path path = folder_ / "pil.bmp";
    WriteBmp32File(picture, path.string());

    // PIL's raw mode for a bitmap tells its depth: BGRX is 32 bits, 4th byte unused.
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.format, im.size[0], im.size[1], im.mode, im.tile[0][3][0])\n"
        "for x, y in ((0, 0), (4, 0), (2, 1), (0, 2), (4, 2)): print(*im.getpixel((x, y)))\n";
    const std::string scriptPath = (folder_ / "read.py").string();
    std::ofstream(scriptPath) << script;
    std::istringstream out(Output(python + " " + scriptPath + " '" + path.string() + "'"));

    std::string line;
    std::getline(out, line);
    EXPECT_EQ(line, "BMP 5 3 RGB BGRX");
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 0}, {2, 1}, {0, 2}, {4, 2}}) {
        const Color c = picture.Pixel(x, y);
        std::getline(out, line);
        EXPECT_EQ(line, std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b))
            << "pixel (" << x << ", " << y << ")";
    }
}

TEST_F(BmpWriterTest, EmptyPictureIsRefused)
{
    const fs::path path = folder_ / "empty.bmp";
    EXPECT_THROW(EncodeBmp32(TBitmap()), PlatformError);
    try {
        WriteBmp32File(TBitmap(), path.string());
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"" + path.string() + "\". The picture is empty.");
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(BmpWriterTest, FullDiskReportsTheReason)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    try {
        WriteBmp32File(PatternPicture(3, 2), "/dev/full");
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write file \"/dev/full\". No space left on device");
    }
}

// Root writes into any folder, so the write is made by a child that gives up
// root for the nobody user first; other users just lack the folder's write
// permission.
TEST_F(BmpWriterTest, FailedWriteLeavesThePreviousFileIntact)
{
    const fs::path path = folder_ / "previous.bmp";
    const TBitmap previous = PatternPicture(4, 4);
    WriteBmp32File(previous, path.string());
    const Bytes before = Contents(path);
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        std::string message;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            message = "cannot drop root";
        } else {
            try {
                WriteBmp32File(PatternPicture(6000, 3), path.string());
                message = "written";
            } catch (const PlatformError& e) {
                message = e.what();
            }
        }
        const ssize_t ignored = ::write(channel[1], message.data(), message.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (message == "cannot drop root") GTEST_SKIP() << "running as root and cannot switch to uid 65534";

    EXPECT_EQ(message, "Cannot write file \"" + path.string() + "\". Permission denied");
    EXPECT_EQ(Contents(path), before);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(BmpWriterTest, StreamedReplaceKeepsThePreviousFileWhenTheProducerFails)
{
    const fs::path path = folder_ / "kept.bin";
    const std::uint8_t old[] = {1, 2, 3};
    ReplaceFile(path.string(), old, sizeof old);
    EXPECT_THROW(ReplaceFileStreamed(path.string(),
                                     [](FileSink& sink) {
                                         const Bytes chunk(100000, 7);
                                         sink.Write(chunk.data(), chunk.size());
                                         throw PlatformError("producer failed");
                                     }),
                 PlatformError);
    EXPECT_EQ(Contents(path), Bytes(old, old + 3));
    EXPECT_EQ(FilesInFolder(), 1u);
}

}  // namespace
}  // namespace zorvel
