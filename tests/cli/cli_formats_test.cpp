// zorvel-cli's picture files: results in the format their extension names,
// standard input and output, PNG and TIFF inputs, and files holding both views.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/FormatsTestSupport.h"
#include "platform/BmpReader.h"
#include "platform/JpegDecoder.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

const std::string kData = ZORVEL_TEST_DATA;

// "ID:HV " for each component of a baseline JPEG's frame header: its
// identifier and sampling factors.
std::string FrameComponents(const std::vector<std::uint8_t>& jpeg)
{
    for (std::size_t at = 2; at + 10 < jpeg.size();) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xC0) {
            std::string out;
            for (std::size_t c = 0; c < jpeg[at + 9]; ++c) {
                char text[16];
                std::snprintf(text, sizeof text, "%d:%x ", jpeg[at + 10 + 3 * c], jpeg[at + 11 + 3 * c]);
                out += text;
            }
            return out;
        }
        at += 2 + length;
    }
    return "no frame header";
}

// The Compression tag of a little-endian TIFF's first directory; 0 when none.
int TiffCompression(const std::vector<std::uint8_t>& tiff)
{
    const auto u16 = [&](std::size_t at) { return at + 2 <= tiff.size() ? tiff[at] | tiff[at + 1] << 8 : 0; };
    const auto u32 = [&](std::size_t at) { return std::size_t(u16(at)) | std::size_t(u16(at + 2)) << 16; };
    if (tiff.size() < 8 || tiff[0] != 'I') return 0;
    const std::size_t directory = u32(4);
    for (int i = 0; i < u16(directory); ++i) {
        const std::size_t entry = directory + 2 + 12 * static_cast<std::size_t>(i);
        if (u16(entry) == 259) return u16(entry + 8);
    }
    return 0;
}

class CliFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBmp32File(left, dir / "left.bmp");
        WriteBmp32File(right, dir / "right.bmp");
    }
    TempFolder dir;
    const TBitmap left = Scene(40, 23, 1);
    const TBitmap right = Scene(40, 23, 2);
    const TBitmap expected = WindowRecipe(left, right, Recipe{});
};

// Lossless results hold exactly our pixels as PIL reads them, in every
// letter case of their extension, from one thread or two.
TEST_F(CliFormats, LosslessResultsHoldExactlyThePicture)
{
    if (!HavePil()) GTEST_SKIP() << "python3-pil is not installed";
    struct Case {
        const char* output;
        std::vector<std::string> options;
    } const cases[] = {
        {"out.png", {}},
        {"out.PNG", {"-j", "1"}},
        {"out.tif", {}},
        {"out.tiff", {"--compress", "deflate"}},
        {"out.TIF", {"--compress", "none", "-j", "1"}},
    };
    std::vector<std::string> outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / c.output, "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome run = RunCli(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        outputs.push_back(dir / c.output);
    }
    const std::vector<TBitmap> read = ReadWithPil(outputs);
    for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_TRUE(PicturesEqual(expected, read[i])) << outputs[i];
    EXPECT_EQ(TiffCompression(ReadBytes(dir / "out.tif")), 1);  // none
    EXPECT_EQ(TiffCompression(ReadBytes(dir / "out.tiff")), 8);  // deflate
    EXPECT_EQ(TiffCompression(ReadBytes(dir / "out.TIF")), 1);
}

// A JPEG keeps its colour at full resolution (4:4:4); --quality and
// --jpeg-rgb reach the writer.
TEST_F(CliFormats, JpegResultsTakeQualityAndRgb)
{
    struct Case {
        const char* output;
        std::vector<std::string> options;
        const char* components;
    } const cases[] = {
        {"q95.jpg", {}, "1:11 2:11 3:11 "},
        {"q50.jpeg", {"--quality", "50"}, "1:11 2:11 3:11 "},
        {"rgb.JPG", {"--jpeg-rgb"}, "82:11 71:11 66:11 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / c.output, "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome run = RunCli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> jpeg = ReadBytes(dir / c.output);
        EXPECT_EQ(FrameComponents(jpeg), c.components);
        const TBitmap decoded = DecodeJpeg(jpeg.data(), jpeg.size());
        EXPECT_EQ(decoded.Width(), expected.Width());
        EXPECT_EQ(decoded.Height(), expected.Height());
    }
    EXPECT_LT(ReadBytes(dir / "q50.jpeg").size(), ReadBytes(dir / "q95.jpg").size());
}

// -o - writes the picture to standard output in --format's format: a pipe,
// or a file opened by the caller (here the test's), which is written in place.
TEST_F(CliFormats, StandardOutputTakesTheFormatOfFormat)
{
    const Outcome bitmap = RunCli({dir / "left.bmp", dir / "right.bmp", "-o", "-", "--format", "bmp", "-q"});
    EXPECT_EQ(bitmap.status, 0) << bitmap.err;
    EXPECT_EQ(std::vector<std::uint8_t>(bitmap.out.begin(), bitmap.out.end()), EncodeBmp32(expected));
    EXPECT_EQ(bitmap.err, "");

    // Through a pipe, and appended to what the file held: nothing replaced.
    WriteText(dir / "piped.png", "");
    const std::string command = std::string("'") + ZORVEL_CLI_PATH + "' '" + (dir / "left.bmp") + "' '" +
                                (dir / "right.bmp") + "' -o - --format .PNG -q | cat >> '" + (dir / "piped.png") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    if (HavePil()) {
        EXPECT_TRUE(PicturesEqual(expected, ReadWithPil({dir / "piped.png"})[0]));
    }
}

// With standard output and error on a terminal: the exit status, and what
// reached the terminal.
std::pair<int, std::string> RunOnTerminal(const std::vector<std::string>& arguments)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "(no terminal)"};
    const pid_t pid = fork();
    if (pid == 0) {
        ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        std::vector<std::string> all{ZORVEL_CLI_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ZORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string shown;
    char chunk[4096];
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) shown.append(chunk, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

TEST_F(CliFormats, StandardOutputOnATerminalIsRefused)
{
    const auto [status, shown] = RunOnTerminal({dir / "left.bmp", dir / "right.bmp", "-o", "-", "--format", "png"});
    EXPECT_EQ(status, 2);
    EXPECT_NE(shown.find("standard output, which is a terminal"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("PNG"), std::string::npos) << "no picture bytes";
}

// Names no format of ours ends in, and -o - without a format, are wrong
// calls: nothing is written.
TEST_F(CliFormats, ResultsOfUnknownFormatsAreWrongCalls)
{
    const std::string l = dir / "left.bmp";
    const std::string r = dir / "right.bmp";
    const std::string formats = ".bmp, .png, .tif, .tiff, .jpg, .jpeg";
    WriteText(dir / "list.txt", l + "\t" + r + "\t" + (dir / "a.png") + "\n" + r + "\t" + l + "\t" + (dir / "b.gif") + "\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{l, r, "-o", dir / "out.gif"}, "cannot write \"" + (dir / "out.gif") + "\": a result's name must end in " + formats},
        {{l, r, "-o", dir / "out"}, "cannot write \"" + (dir / "out") + "\": a result's name must end in " + formats},
        {{"--pairs", dir / "list.txt"}, "cannot write \"" + (dir / "b.gif") + "\": a result's name must end in " + formats},
        {{l, r, "-o", "-"}, "-o - needs --format: " + formats},
        {{l, r, "-o", dir / "out.png", "--format", "png"}, "--format is for -o -; a file's format comes from its extension"},
        {{l, r, "-o", "-", "--format", "gif"}, "--format must be one of " + formats + ", not 'gif'"},
        {{l, r, "-o", dir / "out.jpg", "--quality", "0"}, "--quality must be a whole number from 1 to 100, not '0'"},
        {{l, r, "-o", dir / "out.tif", "--compress", "lzw"}, "--compress must be none or deflate, not 'lzw'"},
        {{l, r, "-o", dir / "out.jpg", "--jpeg-rgb=1"}, "--jpeg-rgb takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "zorvel-cli: " + c.message + " (see zorvel-cli --help)\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(Exists(dir / "a.png"));
    EXPECT_FALSE(Exists(dir / "out.gif"));
}

// Every PNG and TIFF fixture (tests/data/make_png_tiff.py: 8 and 16 bits,
// gray, palette, alpha, strips, tiles, deflate, both byte orders) as a left
// picture beside another of them, read by its content whatever its name.
TEST_F(CliFormats, PngAndTiffInputsOfEachKind)
{
    std::vector<std::string> fixtures;
    for (const char* folder : {"png", "tiff"})
        for (const auto& entry : std::filesystem::directory_iterator(kData + "/" + folder))
            if (entry.path().extension() != ".ppm") fixtures.push_back(entry.path().string());
    ASSERT_GE(fixtures.size(), 19u);
    const std::string partner = kData + "/png/rgb8.png";
    const auto ppmOf = [](const std::string& path) {
        return ReadPpm(std::filesystem::path(path).replace_extension(".ppm").string());
    };
    // A TIFF named as a JPEG is still a TIFF.
    std::filesystem::copy_file(kData + "/tiff/rgb16_tiles_deflate.tif", dir / "misnamed.jpg");
    std::filesystem::copy_file(kData + "/tiff/rgb16_tiles_deflate.ppm", dir / "misnamed.ppm");
    fixtures.push_back(dir / "misnamed.jpg");
    for (const std::string& picture : fixtures) {
        SCOPED_TRACE(picture);
        const Outcome run = RunCli({picture, partner, "-o", dir / "out.bmp", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> bytes = ReadBytes(dir / "out.bmp");
        EXPECT_TRUE(PicturesEqual(WindowRecipe(ppmOf(picture), ppmOf(partner), Recipe{}),
                                  DecodeBmp(bytes.data(), bytes.size())));
    }
}

// "-" reads one picture from standard input, a pipe as well as a file; it
// needs -o, and only one picture can come from there.
TEST_F(CliFormats, OnePictureFromStandardInput)
{
    const Outcome fromFile = RunCli({dir / "left.bmp", "-", "-o", dir / "a.bmp", "-q"}, ReadText(dir / "right.bmp"));
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(ReadBytes(dir / "a.bmp"), EncodeBmp32(expected));

    const std::string command = "cat '" + (dir / "left.bmp") + "' | '" + ZORVEL_CLI_PATH + "' - '" +
                                (dir / "right.bmp") + "' -o '" + (dir / "b.bmp") + "' -q --align=try 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << "a pipe, read again by the unaligned run";
    EXPECT_EQ(ReadBytes(dir / "b.bmp"), EncodeBmp32(expected));

    const Outcome empty = RunCli({"-", dir / "right.bmp", "-o", dir / "c.bmp", "-q"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "zorvel-cli: - + " + (dir / "right.bmp") + ": empty file\n");

    for (const auto& [arguments, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-", dir / "right.bmp"}, "a picture from standard input needs -o for its result"},
             {{"-", "-", "-o", dir / "d.bmp"}, "only one picture can come from standard input"},
         }) {
        const Outcome run = RunCli(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "zorvel-cli: " + message + " (see zorvel-cli --help)\n");
    }
    // In a pair list, - is a file of that name.
    WriteText(dir / "list.txt", "-\t" + (dir / "right.bmp") + "\t" + (dir / "e.bmp") + "\n");
    const Outcome listed = RunCli({"--pairs", dir / "list.txt", "-q"}, ReadText(dir / "left.bmp"));
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "zorvel-cli: ./- + " + (dir / "right.bmp") + ": Cannot open file \"./-\". No such file or directory\n");
}

}  // namespace
}  // namespace zorvel::testing
