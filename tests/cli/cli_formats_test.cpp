// zorvel-cli's picture files: results in the format their extension names,
// standard input and output, PNG and TIFF inputs, and files holding both views.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/BmpReader.h"
#include "formats/FormatsTestSupport.h"
#include "formats/JpegDecoder.h"
#include "formats/StereoFiles.h"
#include "formats/StereoFixtures.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"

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
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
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
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    EXPECT_TRUE(PicturesEqual(expected, ReadWithPil({dir / "piped.png"})[0]));
}

TEST_F(CliFormats, StandardOutputOnATerminalIsRefused)
{
    const auto [status, shown] = RunOnTerminal({dir / "left.bmp", dir / "right.bmp", "-o", "-", "--format", "png"}, true);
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
    const std::string formats = ".bmp, .png, .tif, .tiff, .jpg, .jpeg, .mpo, .jps, .gif";
    WriteText(dir / "list.txt", l + "\t" + r + "\t" + (dir / "a.png") + "\n" + r + "\t" + l + "\t" + (dir / "b.webp") + "\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{l, r, "-o", dir / "out.webp"}, "cannot write \"" + (dir / "out.webp") + "\": a result's name must end in " + formats},
        {{l, r, "-o", dir / "out"}, "cannot write \"" + (dir / "out") + "\": a result's name must end in " + formats},
        {{"--pairs", dir / "list.txt"}, "cannot write \"" + (dir / "b.webp") + "\": a result's name must end in " + formats},
        {{l, r, "-o", "-"}, "-o - needs --format: " + formats},
        {{l, r, "-o", dir / "out.png", "--format", "png"}, "--format is for -o -; a file's format comes from its extension"},
        {{l, r, "-o", "-", "--format", "webp"}, "--format must be one of " + formats + ", not 'webp'"},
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
    EXPECT_FALSE(Exists(dir / "out.webp"));
}

// Under a Turkish locale the C library's tolower keeps "I" (its lower case is
// the dotless one): extensions and format names are still compared in ASCII.
TEST_F(CliFormats, ExtensionsKeepTheirCaseRulesUnderATurkishLocale)
{
    const TempFolder locales;
    const std::string make = "localedef -i tr_TR -f UTF-8 '" + (locales / "tr_TR.UTF-8") + "' >/dev/null 2>&1";
    REQUIRE_REFERENCE_TOOL(std::system(make.c_str()) == 0, "localedef or the tr_TR locale source (package locales)");
    ::setenv("LOCPATH", locales.Path().c_str(), 1);
    ::setenv("LC_ALL", "tr_TR.UTF-8", 1);
    const Outcome file = RunCli({dir / "left.bmp", dir / "right.bmp", "-o", dir / "OUT.TIF", "-q"});
    const Outcome piped = RunCli({dir / "left.bmp", dir / "right.bmp", "-o", "-", "--format", "TIFF", "-q"});
    ::unsetenv("LC_ALL");
    ::unsetenv("LOCPATH");
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadText(dir / "OUT.TIF"), piped.out);
    EXPECT_EQ(piped.out.rfind("II*", 0), 0u);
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

TBitmap ResultOf(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return DecodeBmp(bytes.data(), bytes.size());
}

// Files holding both views, made here: views of 64 x 48, the right one a
// noise picture, so that a view swapped or cut wrongly shows.
class CliStereoFiles : public ::testing::Test {
protected:
    TempFolder scratch;
    TempFolder dir;
    const Bytes left = JpegBytes(Gradient(64, 48), scratch);
    const Bytes right = JpegBytes(Noise(64, 48, 3), scratch);
    const Bytes thumbnail = JpegBytes(Noise(16, 12, 4), scratch);
    const TBitmap leftView = DecodeJpeg(left.data(), left.size());
    const TBitmap rightView = DecodeJpeg(right.data(), right.size());

    // An MPO of the two views: the left one carries an EXIF thumbnail, a
    // large thumbnail comes between them, the right one's EXIF gives a stale
    // size (and Fujifilm's parallax when asked: num / den % of the width).
    Bytes MpoFile(bool big, std::uint32_t rightType, bool parallax = false, std::int32_t num = 0, std::int32_t den = 1) const
    {
        return Mpo({WithSegments(left, Segment(0xE1, thumbnail)), thumbnail,
                    WithSegments(right, Exif(4000, 3000, parallax, num, den))},
                   {0x20000000 | formats::kMpfBaselinePrimary, formats::kMpfLargeThumbnailVga, rightType}, big);
    }
};

TEST_F(CliStereoFiles, OneFileHoldingBothViews)
{
    const TBitmap whole = Noise(30, 22, 9);  // lossless: 15 x 22 or 30 x 11 views
    PutFile(dir / "sbs.png", {});
    WriteInBands(*formats::OutputFormatNamed("png"), dir / "sbs.png", whole, 8);
    // Views of more rows than are read from the picture at a time.
    const TBitmap tall = Noise(26, 90, 10);
    WriteInBands(*formats::OutputFormatNamed("png"), dir / "tall.png", tall, 8);
    const Bytes both = JpegBytes(Noise(64, 48, 8), scratch);
    const TBitmap bothPixels = DecodeJpeg(both.data(), both.size());
    const Bytes overUnderJps =
        WithSegments(both, Segment(0xE3, {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4, 0, 4, 3, 1, 0, 0}));
    struct Case {
        const char* name;
        const char* file;
        Bytes bytes;  // empty: the file is there already
        std::vector<std::string> options;
        TBitmap leftView, rightView;
        int dx;
    } const cases[] = {
        {"MPO, little-endian", "a.mpo", MpoFile(false, formats::kMpfDisparity), {}, leftView.Share(), rightView.Share(), 0},
        {"MPO, big-endian, right view undefined", "b.MPO", MpoFile(true, 0), {}, leftView.Share(), rightView.Share(), 0},
        {"MPO named .jpg", "c.jpg", MpoFile(true, formats::kMpfDisparity), {}, leftView.Share(), rightView.Share(), 0},
        {"MPO with Fujifilm's parallax", "d.mpo", MpoFile(false, formats::kMpfDisparity, true, -25, 10), {},
         leftView.Share(), rightView.Share(), -2},
        {"MPO with parallax and --dx", "e.mpo", MpoFile(false, formats::kMpfDisparity, true, -25, 10), {"--dx", "3"},
         leftView.Share(), rightView.Share(), 3},
        {"MPO with --swap", "f.mpo", MpoFile(false, formats::kMpfDisparity), {"--swap"}, rightView.Share(), leftView.Share(), 0},
        {"JPS without descriptor: cross-eyed", "g.jps", both, {}, Crop(bothPixels, 32, 0, 32, 48),
         Crop(bothPixels, 0, 0, 32, 48), 0},
        {"JPS over-under by its descriptor", "h.jps", overUnderJps, {}, Crop(bothPixels, 0, 0, 64, 24),
         Crop(bothPixels, 0, 24, 64, 24), 0},
        {"--layout sbs", "sbs.png", {}, {"--layout", "sbs"}, Crop(whole, 0, 0, 15, 22), Crop(whole, 15, 0, 15, 22), 0},
        {"--layout cross", "sbs.png", {}, {"--layout", "cross"}, Crop(whole, 15, 0, 15, 22), Crop(whole, 0, 0, 15, 22), 0},
        {"--layout over-under", "sbs.png", {}, {"--layout", "over-under"}, Crop(whole, 0, 0, 30, 11),
         Crop(whole, 0, 11, 30, 11), 0},
        {"--layout under-over --half", "sbs.png", {}, {"--layout", "under-over", "--half"},
         Transposed(DoubleWidth(Transposed(Crop(whole, 0, 11, 30, 11)))),
         Transposed(DoubleWidth(Transposed(Crop(whole, 0, 0, 30, 11)))), 0},
        {"--layout sbs --half", "sbs.png", {}, {"--layout", "sbs", "--half"}, DoubleWidth(Crop(whole, 0, 0, 15, 22)),
         DoubleWidth(Crop(whole, 15, 0, 15, 22)), 0},
        {"tall, --layout cross --half", "tall.png", {}, {"--layout", "cross", "--half"},
         DoubleWidth(Crop(tall, 13, 0, 13, 90)), DoubleWidth(Crop(tall, 0, 0, 13, 90)), 0},
        {"tall, --layout over-under --half", "tall.png", {}, {"--layout", "over-under", "--half"},
         Transposed(DoubleWidth(Transposed(Crop(tall, 0, 0, 26, 45)))),
         Transposed(DoubleWidth(Transposed(Crop(tall, 0, 45, 26, 45)))), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.bytes.empty()) PutFile(dir / c.file, c.bytes);
        std::vector<std::string> arguments{dir / c.file, "-o", dir / "out.bmp", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome run = RunCli(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(PicturesEqual(WindowRecipe(c.leftView, c.rightView, Recipe{100, c.dx, 0, {}}), ResultOf(dir / "out.bmp")));
    }
}

// A file of one view fails as a pair (exit 1), with the reason; a list or a
// folder goes on with its other pairs.
TEST_F(CliStereoFiles, FilesOfOneViewFailTheirPair)
{
    const Bytes gainMap = WithSegments(right, Xmp("<x:xmpmeta xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/>"));
    PutFile(dir / "photo.jpg", left);
    PutFile(dir / "gainmap.mpo", Mpo({left, gainMap}, {formats::kMpfBaselinePrimary, 0}, false));
    PutFile(dir / "pair.mpo", MpoFile(false, formats::kMpfDisparity));
    for (const char* name : {"photo.jpg", "gainmap.mpo"}) {
        const Outcome run = RunCli({dir / name, "-o", dir / "out.bmp", "-q"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zorvel-cli: " + dir / name + ": holds one picture, not a stereo pair\n");
    }
    EXPECT_FALSE(Exists(dir / "out.bmp"));
    // In a list, a line with one name; its result goes beside it.
    WriteText(dir / "list.txt", dir / "pair.mpo" + "\n" + dir / "photo.jpg" + "\n");
    const Outcome run = RunCli({"--pairs", dir / "list.txt", "-q"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zorvel-cli: " + dir / "photo.jpg" + ": holds one picture, not a stereo pair\n");
    EXPECT_TRUE(PicturesEqual(WindowRecipe(leftView, rightView, Recipe{}), ResultOf(dir / "pair_anaglyph.bmp")));
    EXPECT_FALSE(Exists(dir / "photo_anaglyph.bmp"));
}

// In folders an MPO or a JPS is a pair by itself; the other pictures pair as
// before. The report names the file, --skip-existing skips it the second
// time, and standard input may hold one.
TEST_F(CliStereoFiles, FoldersReportsSkipsAndStandardInput)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir / "L");
    fs::create_directories(dir / "R");
    PutFile(dir / "L/a.jpg", left);
    PutFile(dir / "R/a.JPEG", right);
    PutFile(dir / "L/s.mpo", MpoFile(false, formats::kMpfDisparity));
    PutFile(dir / "R/t.jps", JpegBytes(Noise(64, 48, 8), scratch));
    for (const char* match : {"position", "name"}) {
        SCOPED_TRACE(match);
        const std::string out = dir / (std::string("out-") + match);
        const std::vector<std::string> arguments{"--left-dir", dir / "L", "--right-dir", dir / "R", "--match", match,
                                                 "--out-dir", out, "--skip-existing", "--report", out + ".jsonl"};
        const Outcome first = RunCli(arguments);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_NE(first.err.find("3 pairs made, 0 failed"), std::string::npos) << first.err;
        EXPECT_TRUE(PicturesEqual(WindowRecipe(leftView, rightView, Recipe{}), ResultOf(out + "/a_a.bmp")));
        EXPECT_TRUE(PicturesEqual(WindowRecipe(leftView, rightView, Recipe{}), ResultOf(out + "/s_anaglyph.bmp")));
        EXPECT_TRUE(Exists(out + "/t_anaglyph.bmp"));
        const std::string report = ReadText(out + ".jsonl");
        EXPECT_NE(report.find("{\"file\":\"" + dir / "L/s.mpo" + "\",\"output\":\"" + out + "/s_anaglyph.bmp\",\"status\":\"ok\""),
                  std::string::npos)
            << report;
        const Outcome second = RunCli(arguments);
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_NE(second.err.find("0 pairs made, 0 failed, 3 skipped"), std::string::npos) << second.err;
    }
    // A picture holding both views side by side, from standard input.
    const Outcome piped = RunCli({"-", "--layout", "sbs", "-o", dir / "piped.bmp", "-q"}, ReadText(dir / "R/t.jps"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    const Outcome named = RunCli({dir / "R/t.jps", "--layout", "sbs", "-o", dir / "named.bmp", "-q"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadBytes(dir / "piped.bmp"), ReadBytes(dir / "named.bmp"));
    // Aligned, a pair too small to fit is made unaligned with --align=try.
    const Outcome aligned = RunCli({dir / "L/s.mpo", "--align=try", "-o", dir / "aligned.png", "-q"});
    EXPECT_EQ(aligned.status, 0) << aligned.err;
    EXPECT_TRUE(Exists(dir / "aligned.png"));
}

// A camera's card: several stereo files named on the command line
// (zorvel-cli *.MPO), or the folder that holds them (--dir), each made into
// an anaglyph of its own; the card's plain pictures are left out.
TEST_F(CliStereoFiles, SeveralStereoFilesAndAFolderOfThem)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir / "card");
    const Bytes swapped = Mpo({right, left}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, true);
    PutFile(dir / "card/DSCF0001.MPO", MpoFile(false, formats::kMpfDisparity));
    PutFile(dir / "card/DSCF0002.mpo", swapped);
    PutFile(dir / "card/DSCF0003.JPS", JpegBytes(Noise(64, 48, 8), scratch));
    PutFile(dir / "card/DSCF0004.JPG", left);  // the camera's plain picture
    const TBitmap made = WindowRecipe(leftView, rightView, Recipe{});
    const TBitmap madeSwapped = WindowRecipe(rightView, leftView, Recipe{});

    // Two names, no -o: one anaglyph of each, beside it.
    const Outcome two = RunCli({dir / "card/DSCF0001.MPO", dir / "card/DSCF0002.mpo"});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.err.find("2 pairs made, 0 failed"), std::string::npos) << two.err;
    EXPECT_EQ(two.err.find("warning"), std::string::npos) << two.err;
    EXPECT_TRUE(PicturesEqual(made, ResultOf(dir / "card/DSCF0001_anaglyph.bmp")));
    EXPECT_TRUE(PicturesEqual(madeSwapped, ResultOf(dir / "card/DSCF0002_anaglyph.bmp")));

    // The folder, into --out-dir: the same pictures, the JPS too, not the JPG.
    const Outcome folder = RunCli({"--dir", dir / "card", "--out-dir", dir / "out", "-q"});
    ASSERT_EQ(folder.status, 0) << folder.err;
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir / "out")) written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"DSCF0001_anaglyph.bmp", "DSCF0002_anaglyph.bmp", "DSCF0003_anaglyph.bmp"}));
    EXPECT_EQ(ReadBytes(dir / "out/DSCF0001_anaglyph.bmp"), ReadBytes(dir / "card/DSCF0001_anaglyph.bmp"));
    EXPECT_EQ(ReadBytes(dir / "out/DSCF0002_anaglyph.bmp"), ReadBytes(dir / "card/DSCF0002_anaglyph.bmp"));

    // With --layout every picture of the folder, and every name, is cut.
    fs::create_directories(dir / "sbs");
    const TBitmap whole = Noise(30, 22, 9);
    for (const char* name : {"sbs/a.png", "sbs/b.png"}) {
        PutFile(dir / name, {});
        WriteInBands(*formats::OutputFormatNamed("png"), dir / name, whole, 8);
    }
    const TBitmap cut = WindowRecipe(Crop(whole, 0, 0, 15, 22), Crop(whole, 15, 0, 15, 22), Recipe{});
    const Outcome names = RunCli({dir / "sbs/a.png", dir / "sbs/b.png", "--layout", "sbs", "-q"});
    ASSERT_EQ(names.status, 0) << names.err;
    const Outcome layoutFolder = RunCli({"--dir", dir / "sbs", "--layout", "sbs", "--out-dir", dir / "sbs-out", "-q"});
    ASSERT_EQ(layoutFolder.status, 0) << layoutFolder.err;
    for (const std::string result : {"sbs/a_anaglyph.bmp", "sbs/b_anaglyph.bmp", "sbs-out/a_anaglyph.bmp", "sbs-out/b_anaglyph.bmp"})
        EXPECT_TRUE(PicturesEqual(cut, ResultOf(dir / result))) << result;

    // Wrong calls, with nothing written: a folder without stereo files, the
    // same folder as both sides, a mix of stereo files and plain pictures.
    fs::create_directories(dir / "plain");
    PutFile(dir / "plain/photo.jpg", left);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{"--dir", dir / "plain"}, "no stereo files (.mpo, .jps) in \"" + dir / "plain" +
                                       "\", only 1 picture of one view each (side-by-side pictures? give --layout sbs or cross)"},
        {{"--dir", dir / "out"}, "no stereo files (.mpo, .jps) in \"" + dir / "out" + "\", only 3 pictures"},
        {{"--left-dir", dir / "card", "--right-dir", dir / "card/"},
         "--left-dir and --right-dir name the same folder \"" + dir / "card" +
             "\"; for a folder of stereo files (.mpo, .jps) give --dir FOLDER"},
        {{dir / "card/DSCF0001.MPO", dir / "card/DSCF0004.JPG", dir / "card/DSCF0003.JPS"},
         "\"" + dir / "card/DSCF0001.MPO" + "\" holds a stereo pair by itself, \"" + dir / "card/DSCF0004.JPG" + "\" does not"},
        {{dir / "card/DSCF0001.MPO", dir / "card/DSCF0002.mpo", dir / "card/DSCF0003.JPS", "-o", dir / "x.bmp"},
         "-o names the result of one pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const Outcome run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("zorvel-cli: " + c.message, 0), 0u) << run.err;
        EXPECT_FALSE(Exists(dir / "x.bmp"));
    }
    EXPECT_FALSE(Exists(dir / "plain/photo_anaglyph.bmp"));
}

// Hints where the call is one option away: a lone picture twice as wide as
// high (or as high as wide) is likely a side-by-side (or over-under) pair;
// two stereo files given as LEFT RIGHT with -o are warned about, once.
TEST_F(CliStereoFiles, HintsOneOptionAway)
{
    struct Case {
        const char* file;
        int width, height;
        const char* hint;
    } const cases[] = {
        {"wide.png", 40, 20, " (a side-by-side picture? give --layout sbs or cross)"},
        {"wide.pns", 90, 30, " (a side-by-side picture? give --layout sbs or cross)"},
        {"tall.png", 20, 40, " (an over-under picture? give --layout over-under or under-over)"},
        {"almost.png", 39, 20, ""},
        {"square.png", 20, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PutFile(dir / c.file, {});
        WriteInBands(*formats::OutputFormatNamed("png"), dir / c.file, Noise(c.width, c.height, 5), 8);
        const Outcome run = RunCli({dir / c.file, "-o", dir / "out.bmp", "-q"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zorvel-cli: " + dir / c.file + ": holds one picture, not a stereo pair" + c.hint + "\n");
    }
    // Given the layout, the file is cut, and no hint is needed.
    EXPECT_EQ(RunCli({dir / "wide.pns", "--layout", "cross", "-o", dir / "out.bmp", "-q"}).status, 0);

    PutFile(dir / "a.mpo", MpoFile(false, formats::kMpfDisparity));
    PutFile(dir / "b.MPO", Mpo({right, left}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, false));
    const Outcome pair = RunCli({dir / "a.mpo", dir / "b.MPO", "-o", dir / "pair.bmp"});
    ASSERT_EQ(pair.status, 0) << pair.err;
    const std::string warning = "zorvel-cli: warning: \"" + dir / "a.mpo" + "\" and \"" + dir / "b.MPO" +
                                "\" each hold a stereo pair by themselves; with -o they are taken as LEFT and RIGHT, "
                                "the first picture of each (leave out -o, or give --out-dir, for one anaglyph of each)\n";
    EXPECT_EQ(pair.err.rfind(warning, 0), 0u) << pair.err;
    EXPECT_EQ(pair.err.find("warning", warning.size()), std::string::npos) << "warned once: " << pair.err;
    // The first picture of each: the left view of a.mpo, the right of b.MPO.
    EXPECT_TRUE(PicturesEqual(WindowRecipe(leftView, rightView, Recipe{}), ResultOf(dir / "pair.bmp")));
}

}  // namespace
}  // namespace zorvel::testing
