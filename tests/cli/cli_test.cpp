// zorvel-cli run as a process: its pictures against the window's recipe on
// the same inputs, its options, its errors and exit statuses, and its names.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/BmpReader.h"
#include "formats/JpegDecoder.h"
#include "picture_files/SourcePictures.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"

namespace zorvel::testing {
namespace {

// Byte for byte the file the window writes for the picture; a difference is
// shown as the first differing pixel.
::testing::AssertionResult FileHoldsPicture(const std::string& path, const TBitmap& expected)
{
    if (!Exists(path)) return ::testing::AssertionFailure() << path << " was not written";
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    if (bytes == EncodeBmp32(expected)) return ::testing::AssertionSuccess();
    try {
        const auto pixels = PicturesEqual(expected, DecodeBmp(bytes.data(), bytes.size()));
        if (!pixels) return pixels;
        return ::testing::AssertionFailure() << path << ": same pixels, other bytes";
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << path << ": " << e.what();
    }
}

// The text is the summary line alone: the start given, the seconds with two
// decimals ("12.34"), " s" and the line's end.
bool IsOnlySummary(const std::string& text, const std::string& start)
{
    if (text.rfind(start, 0) != 0) return false;
    const auto digits = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end - from;
    };
    const std::size_t whole = digits(start.size());
    const std::size_t point = start.size() + whole;
    return whole > 0 && point < text.size() && text[point] == '.' && digits(point + 1) == 2 &&
           text.compare(point + 3, std::string::npos, " s\n") == 0;
}

// Wide enough for bands of 16 rows: 66 rows make four whole bands and a
// short one (the bands go two at a time, so the last goes alone), and
// offsets and threads meet band edges.
constexpr int kWidth = 4100;
constexpr int kHeight = 66;

class CliPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        left = Scene(kWidth, kHeight, 1);
        right = Scene(kWidth, kHeight, 2);
        WriteBmp32File(left, dir / "left.bmp");
        WriteBmp32File(right, dir / "right.bmp");
    }
    // Callers end the test when it is skipped or failed.
    void MakeJpegs()
    {
        REQUIRE_REFERENCE_TOOL(HaveCjpeg(), "cjpeg (libjpeg-turbo-progs)");
        WriteJpeg(left, dir / "left.jpg");
        WriteJpeg(right, dir / "right.jpg");
    }

    TempFolder dir;
    TBitmap left;
    TBitmap right;
};

TEST_F(CliPictures, OnePairIsTheWindowsRecipeByteForByte)
{
    MakeJpegs();
    if (IsSkipped() || HasFatalFailure()) return;
    // A JPEG named .bmp and a bitmap named .jpg: the content decides the reader.
    std::filesystem::copy_file(dir / "left.jpg", dir / "jpeg-inside.bmp");
    std::filesystem::copy_file(dir / "right.bmp", dir / "bitmap-inside.jpg");
    // A progressive JPEG is decoded through all its scans first; a grayscale one gives gray pixels.
    WriteJpeg(left, dir / "progressive.jpg", "-progressive");
    WriteJpeg(right, dir / "gray.jpg", "-grayscale");
    const TBitmap leftJpeg = ReadJpegFile(dir / "left.jpg");
    const TBitmap rightJpeg = ReadJpegFile(dir / "right.jpg");
    const TBitmap progressive = ReadJpegFile(dir / "progressive.jpg");
    const TBitmap gray = ReadJpegFile(dir / "gray.jpg");
    struct Case {
        const char* name;
        std::string left;
        std::string right;
        const TBitmap& leftPixels;
        const TBitmap& rightPixels;
    } const cases[] = {
        {"bitmaps", dir / "left.bmp", dir / "right.bmp", left, right},
        {"JPEGs", dir / "left.jpg", dir / "right.jpg", leftJpeg, rightJpeg},
        {"by content", dir / "jpeg-inside.bmp", dir / "bitmap-inside.jpg", leftJpeg, right},
        {"progressive and grayscale", dir / "progressive.jpg", dir / "gray.jpg", progressive, gray},
    };
    for (const Case& c : cases)
        for (const char* jobs : {"1", "2"}) {  // -j 2: both pictures decoded at once
            SCOPED_TRACE(std::string(c.name) + ", -j " + jobs);
            const std::string out = dir / "out.bmp";
            const Outcome run = RunCli({c.left, c.right, "-o", out, "-j", jobs});
            EXPECT_EQ(run.status, 0) << run.err;
            // No progress line when standard error is not a terminal: only the summary.
            EXPECT_TRUE(IsOnlySummary(run.err, "zorvel-cli: 1 pair made, 0 failed, ")) << run.err;
            EXPECT_TRUE(FileHoldsPicture(out, WindowRecipe(c.leftPixels, c.rightPixels, Recipe{})));
        }
}

TEST_F(CliPictures, OptionsActAsTheWindowsControls)
{
    struct Case {
        std::vector<std::string> options;
        Recipe recipe;
    } const cases[] = {
        {{"--level", "50"}, {50, 0, 0, {}}},
        {{"--level=0"}, {0, 0, 0, {}}},
        {{"--dx", "7"}, {100, 7, 0, {}}},
        {{"--dx", "-4099"}, {100, -4099, 0, {}}},
        {{"--dx", "10000"}, {100, 10000, 0, {}}},
        {{"--dy", "20"}, {100, 0, 20, {}}},
        {{"--dy=-33"}, {100, 0, -33, {}}},
        {{"--dy", "-10000"}, {100, 0, -10000, {}}},
        {{"--shift", "0"}, {100, 0, 0, std::uint8_t{0}}},
        {{"--shift", "255"}, {100, 0, 0, std::uint8_t{255}}},
        {{"--level", "73", "--dx", "-3", "--dy", "17", "--shift", "100"}, {73, -3, 17, std::uint8_t{100}}},
    };
    for (const Case& c : cases)
        for (const char* jobs : {"1", "2"}) {
            std::string name;
            for (const std::string& o : c.options) name += o + " ";
            SCOPED_TRACE(name + "-j " + jobs);
            std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / "out.bmp", "-j", jobs};
            arguments.insert(arguments.end(), c.options.begin(), c.options.end());
            const Outcome run = RunCli(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(FileHoldsPicture(dir / "out.bmp", WindowRecipe(left, right, c.recipe)));
        }
}

// What the window's JPEG route reports for the file.
// The message of a JPEG error as zorvel-cli prints it: with libjpeg's words.
std::string JpegErrorOf(const std::string& path)
{
    try {
        ReadJpegFile(path);
    } catch (const PlatformError& e) {
        return std::string(e.what()) + ": " + e.Detail();
    }
    return "(no error)";
}

TEST_F(CliPictures, FailedPairsAreReportedAndTheOthersStillMade)
{
    MakeJpegs();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteText(dir / "text.jpg", "not a picture at all");
    WriteText(dir / "cut.jpg", std::string("\xFF\xD8\xFF", 3));
    // A second frame header after the scan: an error libjpeg meets only
    // after every row is decoded, when most of the result is written.
    std::string late = ReadText(dir / "left.jpg");
    late.insert(late.size() - 2, std::string("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13));
    WriteText(dir / "late.jpg", late);
    const std::string lateError = JpegErrorOf(dir / "late.jpg");
    ASSERT_EQ(lateError.rfind("JPEG error #", 0), 0u) << lateError;
    WriteBmp32File(Scene(kWidth, kHeight - 1, 3), dir / "shorter.bmp");
    const std::string keep = "an earlier result";
    WriteText(dir / "mismatch.bmp", keep);

    const std::string l = dir / "left.bmp";
    const std::string r = dir / "right.bmp";
    const std::string missing = dir / "missing.bmp";
    const auto line = [](const std::string& a, const std::string& b, const std::string& output) {
        return a + "\t" + b + "\t" + output + "\n";
    };
    WriteText(dir / "pairs.txt", line(l, r, dir / "good1.bmp") + line(dir / "text.jpg", r, dir / "text.bmp") +
                                     line(l, missing, dir / "missing-out.bmp") +
                                     line(l, dir / "shorter.bmp", dir / "mismatch.bmp") +
                                     line(dir / "cut.jpg", r, dir / "cut.bmp") +
                                     line(dir / "late.jpg", r, dir / "late.bmp") +
                                     line(dir / "text.jpg", missing, dir / "both.bmp") +
                                     line(dir / "late.jpg", missing, dir / "late-both.bmp") +
                                     line(r, l, dir / "good2.bmp"));
    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const Outcome run = RunCli({"--pairs", dir / "pairs.txt", "-j", jobs});
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> lines = run.ErrorLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("zorvel-cli: 2 pairs made, 7 failed, ", 0), 0u) << "the summary comes last";
        lines.pop_back();
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> expected = {
            "zorvel-cli: " + (dir / "text.jpg") + " + " + r + ": unsupported picture format",
            "zorvel-cli: " + l + " + " + missing + ": Cannot open file \"" + missing + "\". No such file or directory",
            "zorvel-cli: " + l + " + " + (dir / "shorter.bmp") + ": the pictures differ in size: " +
                std::to_string(kWidth) + " x " + std::to_string(kHeight) + " and " + std::to_string(kWidth) + " x " +
                std::to_string(kHeight - 1) + " pixels",
            "zorvel-cli: " + (dir / "cut.jpg") + " + " + r + ": " + JpegErrorOf(dir / "cut.jpg"),
            "zorvel-cli: " + (dir / "late.jpg") + " + " + r + ": " + lateError,
            // The window loads the left picture first: its error is the one reported.
            "zorvel-cli: " + (dir / "text.jpg") + " + " + missing + ": unsupported picture format",
            "zorvel-cli: " + (dir / "late.jpg") + " + " + missing + ": " + lateError,
        };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines, expected) << run.err;

        EXPECT_TRUE(FileHoldsPicture(dir / "good1.bmp", WindowRecipe(left, right, Recipe{})));
        EXPECT_TRUE(FileHoldsPicture(dir / "good2.bmp", WindowRecipe(right, left, Recipe{})));
        for (const char* failed : {"text.bmp", "missing-out.bmp", "cut.bmp", "late.bmp", "both.bmp", "late-both.bmp"})
            EXPECT_FALSE(Exists(dir / failed)) << failed;
        EXPECT_EQ(ReadText(dir / "mismatch.bmp"), keep);
        const auto names = std::distance(std::filesystem::directory_iterator(dir.Path()), {});
        EXPECT_EQ(names, 12) << "no temporary file is left behind";
    }
}

// zorvel-cli's own messages are English and say what a file is: a picture
// of another format or an empty file is named as such, a JPEG error comes
// with libjpeg's words, pictures of two sizes give both sizes.
TEST_F(CliPictures, MessagesSayWhatIsWrongInEnglish)
{
    const std::string r = dir / "right.bmp";
    WriteBmp32File(Scene(kWidth, 20, 3), dir / "short.bmp");
    std::string headerOnly = ReadText(std::string(ZORVEL_TEST_DATA) + "/jpeg/baseline_420.jpg");
    headerOnly.resize(600);  // cut before its scan
    const struct {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        // PNG and TIFF are read, whatever the name: their readers say what is wrong.
        {"png.bmp", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), "PNG error: the file is cut short"},
        {"tiff-le.bmp", std::string("II*\0\x08\0\0\0", 8),
         "TIFF error: TIFFFetchDirectory: Can not read TIFF directory count"},
        {"tiff-be.jpg", std::string("MM\0*\0\0\0\x08", 8),
         "TIFF error: TIFFFetchDirectory: Can not read TIFF directory count"},
        {"heif.bmp", std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16), "unsupported picture format: HEIF"},
        {"webp.bmp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "unsupported picture format: WebP"},
        {"gif.bmp", "GIF89a\x01\x00\x01\x00", "unsupported picture format: GIF"},
        {"empty.bmp", "", "empty file"},
        {"text.bmp", "not a picture at all", "unsupported picture format"},
        {"bitmap-header.jpg", "BM not a bitmap at all", "Bitmap image is not valid"},
        {"cut.jpg", headerOnly, "JPEG error #59: Invalid JPEG file structure: missing SOS marker"},
        {"short.bmp", ReadText(dir / "short.bmp"),
         "the pictures differ in size: " + std::to_string(kWidth) + " x " + std::to_string(kHeight) + " and " +
             std::to_string(kWidth) + " x 20 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(dir / c.name, c.content);
        const Outcome run = RunCli({"-q", dir / "left.bmp", dir / c.name, "-o", dir / "out.bmp"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "zorvel-cli: " + dir / "left.bmp" + " + " + dir / c.name + ": " + c.message + "\n");
        EXPECT_FALSE(Exists(dir / "out.bmp"));
    }
}

TEST_F(CliPictures, WrongCallsAreUsageErrors)
{
    const std::string l = dir / "left.bmp";
    const std::string r = dir / "right.bmp";
    const std::string out = dir / "out.bmp";
    WriteText(dir / "list.txt", "# pairs\n" + l + "\t" + r + "\n" + l + "\t\n");
    WriteText(dir / "comments.txt", "# nothing here\n\n");
    std::filesystem::create_directory(dir / "two");
    std::filesystem::create_directory(dir / "one");
    std::filesystem::copy_file(l, dir / "two/a.bmp");
    std::filesystem::copy_file(l, dir / "two/b.bmp");
    std::filesystem::copy_file(r, dir / "one/a.bmp");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{l, r, "-o", out, "--level", "101"}, "--level must be a whole number from 0 to 100, not '101'"},
        {{l, r, "-o", out, "--level", "5x"}, "--level must be a whole number from 0 to 100, not '5x'"},
        {{l, r, "-o", out, "--dx", "-10001"}, "--dx must be a whole number from -10000 to 10000, not '-10001'"},
        {{l, r, "-o", out, "--dy", "99999999999999999999"}, "--dy must be a whole number from -10000 to 10000"},
        {{l, r, "-o", out, "--shift", "256"}, "--shift must be a whole number from 0 to 255, not '256'"},
        {{l, r, "-o", out, "-j", "0"}, "-j must be a whole number from 1 to 1024, not '0'"},
        {{l, r, "-o", out, "--dx"}, "--dx needs a value"},
        {{l, r, "-o", out, "--stereo"}, "unknown option '--stereo'"},
        {{l, r, l, "-o", out}, "expected two pictures, LEFT and RIGHT, or stereo files (.mpo, .jps, or any picture with --layout), got 3 plain pictures"},
        {{}, "no pictures given"},
        {{"--pairs", dir / "list.txt", "-o", out}, "-o names the result of a single pair"},
        {{"--pairs", dir / "list.txt"}, (dir / "list.txt") + " line 3: expected LEFT<tab>RIGHT"},
        {{"--pairs", dir / "comments.txt"}, "lists no pairs"},
        {{"--pairs", dir / "absent.txt"}, "Cannot open file \"" + (dir / "absent.txt") + "\""},
        {{"--left-dir", dir / "two"}, "--left-dir needs --right-dir"},
        {{"--left-dir", dir / "two", "--right-dir", dir / "one"},
         "the left folder holds 2 pictures and the right folder 1"},
        {{"--left-dir", dir / "none", "--right-dir", dir / "one"}, "cannot read folder \"" + (dir / "none") + "\""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& a : c.arguments) name += a + " ";
        SCOPED_TRACE(name);
        const Outcome run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 2);
        const std::vector<std::string> lines = run.ErrorLines();
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("zorvel-cli: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_FALSE(Exists(out));
    }
    EXPECT_FALSE(Exists(dir / "one/a_a.bmp"));
}

// A name ends at its first NUL byte in every system call: a list line
// "l<tab>r<tab>victim.txt<NUL>.bmp" would pass as a bitmap result and replace
// victim.txt. Such a line is wrong, in a file or on standard input, and
// nothing is written.
TEST_F(CliPictures, ListLineWithANulByteIsWrong)
{
    WriteText(dir / "victim.txt", "keep me");
    const std::string line = (dir / "left.bmp") + "\t" + (dir / "right.bmp") + "\t" + (dir / "victim.txt") +
                             std::string(1, '\0') + ".bmp\n";
    WriteText(dir / "list.txt", "# one pair\n" + line);
    const Outcome file = RunCli({"--pairs", dir / "list.txt"});
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "zorvel-cli: " + (dir / "list.txt") +
                            " line 2: holds a NUL byte, which no file name can hold (see zorvel-cli --help)\n");
    const Outcome piped = RunCli({"--pairs", "-"}, line);
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("standard input line 1: holds a NUL byte"), std::string::npos) << piped.err;
    EXPECT_EQ(ReadText(dir / "victim.txt"), "keep me");
}

TEST_F(CliPictures, PairListNamesItsResults)
{
    std::filesystem::create_directory(dir / "R");
    std::filesystem::copy_file(dir / "right.bmp", dir / "R/right.view.bmp");
    const std::string l = dir / "left.bmp";
    const std::string r = dir / "R/right.view.bmp";
    // Comments, blank lines and Windows line ends are fine.
    WriteText(dir / "pairs.txt", "# left\tright\toutput\n\n" + l + "\t" + r + "\r\n  \n" + r + "\t" + l + "\t" +
                                     (dir / "named.bmp") + "\n");
    const Outcome run = RunCli({"--pairs", dir / "pairs.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Without a name, the batch run's rule: the right picture's folder, the base names joined.
    EXPECT_TRUE(FileHoldsPicture(dir / "R/left_right.view.bmp", WindowRecipe(left, right, Recipe{})));
    EXPECT_TRUE(FileHoldsPicture(dir / "named.bmp", WindowRecipe(right, left, Recipe{})));
    // A single pair without -o is named the same way.
    EXPECT_EQ(RunCli({r, l}).status, 0);
    EXPECT_TRUE(FileHoldsPicture(dir / "right.view_left.bmp", WindowRecipe(right, left, Recipe{})));
}

TEST_F(CliPictures, FoldersArePairedInTheListWindowsOrder)
{
    MakeJpegs();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string a = dir / "A";
    const std::string b = dir / "B";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    const TBitmap leftJpeg = ReadJpegFile(dir / "left.jpg");
    // Sorted without regard to letter case: A.jpg, b.BMP, c.jpeg against r1, R2, r3.
    std::filesystem::copy_file(dir / "left.bmp", a + "/b.BMP");
    std::filesystem::copy_file(dir / "left.jpg", a + "/A.jpg");
    std::filesystem::copy_file(dir / "right.bmp", a + "/c.jpeg");
    std::filesystem::copy_file(dir / "right.bmp", b + "/R2.bmp");
    std::filesystem::copy_file(dir / "left.bmp", b + "/r1.bmp");
    std::filesystem::copy_file(dir / "right.jpg", b + "/r3.JPG");
    // Not pictures of the pairing: other extensions, hidden files, folders.
    WriteText(a + "/notes.txt", "x");
    std::filesystem::copy_file(dir / "left.bmp", a + "/.hidden.bmp");
    std::filesystem::create_directory(b + "/folder.bmp");

    const Outcome run = RunCli({"--left-dir", a, "--right-dir", b + "/"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FileHoldsPicture(b + "/A_r1.bmp", WindowRecipe(leftJpeg, left, Recipe{})));
    EXPECT_TRUE(FileHoldsPicture(b + "/b_R2.bmp", WindowRecipe(left, right, Recipe{})));
    EXPECT_TRUE(FileHoldsPicture(b + "/c_r3.bmp", WindowRecipe(right, ReadJpegFile(dir / "right.jpg"), Recipe{})));
}

TEST_F(CliPictures, TwoJobsWriteTheSameFilesAsOne)
{
    std::string list1;
    std::string list2;
    for (int i = 0; i < 5; ++i) {
        const std::string l = dir / ("l" + std::to_string(i) + ".bmp");
        const std::string r = dir / ("r" + std::to_string(i) + ".bmp");
        WriteBmp32File(Scene(kWidth - i, kHeight + 7 * i, 10 + i), l);
        WriteBmp32File(Scene(kWidth - i, kHeight + 7 * i, 20 + i), r);
        list1 += l + "\t" + r + "\t" + (dir / ("one" + std::to_string(i) + ".bmp")) + "\n";
        list2 += l + "\t" + r + "\t" + (dir / ("two" + std::to_string(i) + ".bmp")) + "\n";
    }
    WriteText(dir / "one.txt", list1);
    WriteText(dir / "two.txt", list2);
    ASSERT_EQ(RunCli({"--pairs", dir / "one.txt", "-j", "1", "--dy", "-9"}).status, 0);
    ASSERT_EQ(RunCli({"--pairs", dir / "two.txt", "-j", "2", "--dy", "-9"}).status, 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const std::vector<std::uint8_t> one = ReadBytes(dir / ("one" + std::to_string(i) + ".bmp"));
        EXPECT_FALSE(one.empty());
        EXPECT_TRUE(one == ReadBytes(dir / ("two" + std::to_string(i) + ".bmp")));
    }
}

TEST_F(CliPictures, ProgressLineOnlyOnATerminal)
{
    const std::vector<std::string> pair{dir / "left.bmp", dir / "right.bmp", "-o", dir / "out.bmp"};
    const std::string drawn = RunOnTerminal(pair, false).shown;
    EXPECT_NE(drawn.find("/1 pairs"), std::string::npos) << drawn;
    std::vector<std::string> quiet = pair;
    quiet.push_back("--quiet");
    EXPECT_EQ(RunOnTerminal(quiet, false).shown, "");
}

TEST(Cli, HelpAndVersion)
{
    for (const char* option : {"--version", "-V"}) {
        const Outcome version = RunCli({option});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "zorvel-cli 1.2\n");
    }
    const Outcome help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zorvel-cli LEFT RIGHT", 0), 0u);
    // A short start, the usage and the common calls, before the reference:
    // one pair, stereo files, a folder of them, a method, alignment.
    const std::string start = help.out.substr(0, help.out.find("The reference follows"));
    EXPECT_LT(start.size(), help.out.size());
    EXPECT_LE(std::count(start.begin(), start.end(), '\n'), 25);
    for (const char* call : {"zorvel-cli left.jpg right.jpg -o ", "zorvel-cli DSCF0001.MPO", "zorvel-cli --dir ",
                             " --method ", " --align\n"})
        EXPECT_NE(start.find(call), std::string::npos) << call;
    EXPECT_NE(help.out.find("More examples:"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
}  // namespace zorvel::testing
