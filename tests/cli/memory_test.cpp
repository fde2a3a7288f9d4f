// The memory one pair takes in zorvel-cli: bands sized in bytes whatever the
// picture's shape, the bound on a pair, the budget of pairs made side by side.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/PairMemory.h"
#include "formats/BmpReader.h"
#include "formats/PictureFormats.h"
#include "formats/StereoFiles.h"
#include "formats/StereoFixtures.h"
#include "platform/Bitmap.h"
#include "platform/FileIO.h"
#include "support/PixelAssertions.h"
#include "support/PngTiffBuilders.h"
#include "support/ReferenceTools.h"
#include "support/Sanitizers.h"
#include "support/SyntheticStereo.h"

namespace zorvel::testing {
namespace {

// Shapes within the pixel limit, from the tallest to the widest.
const std::pair<int, int> kShapes[] = {{1, 1 << 29}, {6000, 4000}, {4097, 100}, {65535, 8192}, {65536, 8192},
                                       {23170, 23170}, {1 << 20, 512}, {(1 << 20) + 1, 511}, {8388608, 64},
                                       {1 << 29, 1}};

TEST(BandShape, BandsStayWithinFourMebibytesWhateverTheWidth)
{
    for (const auto& [width, height] : kShapes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const cli::BandShape shape = cli::BandShapeOf(width);
        EXPECT_LE(std::int64_t{shape.rows} * shape.columns * 4, cli::kMaxBandBytes);
        EXPECT_GE(shape.rows, 1);
        if (width <= 65535) {
            // Whole rows, in whole row groups of the JPEG decoder.
            EXPECT_EQ(shape.columns, width);
            EXPECT_EQ(shape.rows % 16, 0);
        } else {
            EXPECT_EQ(shape.columns, std::min(width, cli::kMaxBandColumns));
        }
    }
    // The 24-megapixel photograph keeps its 16 rows.
    EXPECT_EQ(cli::BandShapeOf(6000).rows, 16);
}

// Whatever the shape, and with both sides holding the most a reader may
// hold for the whole picture, a pair made by bands stays within 1.5 GB.
TEST(PairMemory, AnyShapeWithinThePixelLimitStaysWithinTheBound)
{
    EXPECT_LE(cli::kMaxPairMemory, 1'500'000'000);
    // A run-length bitmap at the pixel limit holds a byte a pixel.
    EXPECT_LE(std::int64_t{1} << 29, cli::kSideHeldMemory);
    for (const auto& [width, height] : kShapes) {
        EXPECT_LE(cli::BandRunMemory(width, height, cli::kSideHeldMemory, cli::kSideHeldMemory), cli::kMaxPairMemory)
            << width << " x " << height;
    }
}

// -j: a pair that does not fit beside the others waits until one of them
// has given its share back; one larger than the whole budget runs alone.
TEST(MemoryBudget, APairWaitsUntilItsMemoryIsFree)
{
    cli::MemoryBudget budget(10);
    budget.Take(8);
    std::atomic<bool> given{false};
    std::atomic<bool> waitedForIt{false};
    std::thread second([&] {
        budget.Take(5);
        waitedForIt = given.load();
        budget.Give(5);
    });
    given = true;
    budget.Give(8);
    second.join();
    EXPECT_TRUE(waitedForIt);
    EXPECT_EQ(budget.Peak(), 8);
    budget.Take(25);
    budget.Give(25);
    EXPECT_EQ(budget.Peak(), 25);
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An 8-bit run-length bitmap `height` rows of 8,388,608 pixels: a few
// hundred kilobytes that describe 32 MiB of pixels a row. Runs of 7 pixels
// every 257 across the whole width, in colours that change along the row.
std::vector<std::uint8_t> WideRunLengthBitmap(int height)
{
    constexpr std::uint32_t kWidth = 8388608;
    std::vector<std::uint8_t> data;
    for (int row = 0; row < height; ++row) {
        for (std::uint32_t x = 0, k = static_cast<std::uint32_t>(row); x + 257 <= kWidth; x += 257, ++k)
            data.insert(data.end(), {7, static_cast<std::uint8_t>(1 + k % 3), 0, 2, 250, 0});
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    const std::uint8_t palette[4][4] = {{9, 9, 9, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    std::vector<std::uint8_t> file;
    const auto u16 = [&](std::uint32_t v) {
        file.insert(file.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const std::uint32_t offset = 14 + 40 + sizeof palette;
    file.insert(file.end(), {'B', 'M'});
    u32(static_cast<std::uint32_t>(offset + data.size()));
    u32(0);
    u32(offset);
    u32(40), u32(kWidth), u32(static_cast<std::uint32_t>(height)), u16(1), u16(8), u32(1);
    u32(static_cast<std::uint32_t>(data.size()));
    u32(2835), u32(2835), u32(4), u32(0);
    for (const auto& entry : palette) file.insert(file.end(), entry, entry + 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Runs zorvel-cli under GNU time and gives its exit status and the most
// memory it had resident, in kilobytes; its standard error goes to errPath
// when given. GNU time starts it from a small process: a child forked from
// this test would count the test's own memory.
std::pair<int, long> RunCliMeasured(const std::vector<std::string>& arguments, const std::string& errPath = {})
{
    constexpr const char* kTime = "/usr/bin/time";
    if (::access(kTime, X_OK) != 0) {
        ADD_FAILURE() << "needs GNU time (" << kTime << ")";
        return {-1, 0};
    }
    char rssPath[] = "/tmp/zorvel-rss-XXXXXX";
    const int rssFile = ::mkstemp(rssPath);
    if (rssFile < 0) {
        ADD_FAILURE() << "cannot make a temporary file";
        return {-1, 0};
    }
    ::close(rssFile);
    std::vector<std::string> all{kTime, "-f", "%M", "-o", rssPath, ZORVEL_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!errPath.empty()) {
            const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) ::dup2(fd, 2);
        }
        ::execv(kTime, argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // GNU time writes a line about a failed status before the figure.
    std::string text = ReadText(rssPath);
    ::unlink(rssPath);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t last = text.rfind('\n');
    const long kilobytes = std::atol(text.c_str() + (last == std::string::npos ? 0 : last + 1));
    EXPECT_GT(kilobytes, 0) << "GNU time said: " << text;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, kilobytes};
}

// -j budgets each pair by what its headers say it will hold: a run-length
// bitmap's indices count, an aligned pair holds both pictures whole, and a
// pair that cannot be read counts as small.
TEST(PairMemory, ThePairsNeedIsReadFromTheHeaders)
{
    TempFolder dir;
    WriteBytes(dir / "wide.bmp", WideRunLengthBitmap(4));
    cli::PairNames pair;
    pair.left = pair.right = dir / "wide.bmp";
    pair.output = dir / "out.bmp";
    cli::CommandLine line;
    constexpr std::int64_t kPixels = std::int64_t{8388608} * 4;
    EXPECT_EQ(cli::PairMemoryNeed(pair, line), cli::BandRunMemory(8388608, 4, kPixels, kPixels));
    line.align.mode = cli::AlignSettings::Mode::Try;
    EXPECT_GE(cli::PairMemoryNeed(pair, line), 2 * 4 * kPixels);
    pair.left = dir / "none.bmp";
    EXPECT_EQ(cli::PairMemoryNeed(pair, line), cli::BandRunMemory(1, 1, 0, 0));
    EXPECT_FALSE(Exists(dir / "out.bmp"));
}

// Any picture file the format table reads.
TBitmap ReadPicture(const std::string& path)
{
    const auto rows = formats::OpenPictureRows(std::make_shared<const FileBytes>(ReadWholeFile(path)));
    TBitmap picture;
    picture.SetSize(rows->Width(), rows->Height());
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        rows->ReadRows(&row, 1);
    }
    return picture;
}

// A picture 8 million pixels wide: bands hold pieces of its rows, not 16
// whole rows of 32 MiB each, and its run-length data is held as palette
// indices. The result is the window's, offsets included, also in a format
// written a whole row at a time (PNG), for which the pieces are gathered,
// and from a source read a whole row at a time (that PNG).
TEST(CliMemory, AVeryWidePictureTakesLittleMemory)
{
    TempFolder dir;
    const std::vector<std::uint8_t> bytes = WideRunLengthBitmap(4);
    WriteBytes(dir / "wide.bmp", bytes);
    const auto [status, peakKilobytes] = RunCliMeasured(
        {dir / "wide.bmp", dir / "wide.bmp", "-o", dir / "out.bmp", "-q", "-j", "2", "--dx", "5", "--dy", "1"});
    ASSERT_EQ(status, 0);
#if !defined(ZORVEL_SANITIZED)
    // The sanitizers' shadow and quarantine memory would count here.
    // Bands of whole rows took 1.3 GB; the two pictures' indices take 64 MiB.
    EXPECT_LT(peakKilobytes, 250 * 1000) << "peak resident kilobytes";
#endif
    Recipe recipe;
    recipe.dx = 5;
    recipe.dy = 1;
    const TBitmap picture = DecodeBmp(bytes.data(), bytes.size());
    const TBitmap expected = WindowRecipe(picture, picture, recipe);
    EXPECT_TRUE(PicturesEqual(expected, ReadPicture(dir / "out.bmp")));
    const Outcome png =
        RunCli({dir / "wide.bmp", dir / "wide.bmp", "-o", dir / "out.png", "-q", "-j", "2", "--dx", "5", "--dy", "1"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_TRUE(PicturesEqual(expected, ReadPicture(dir / "out.png")));

    // A source read a whole row at a time (PNG) gives its pieces from the row.
    const Outcome fromPng =
        RunCli({dir / "out.png", dir / "out.png", "-o", dir / "again.bmp", "-q", "-j", "2", "--dx", "-3", "--dy", "2"});
    ASSERT_EQ(fromPng.status, 0) << fromPng.err;
    recipe.dx = -3;
    recipe.dy = 2;
    EXPECT_TRUE(PicturesEqual(WindowRecipe(expected, expected, recipe), ReadPicture(dir / "again.bmp")));
}

// The image data of an interlaced picture: each pass's rows, each with its filter byte.
std::uint64_t Adam7Bytes(int width, int height, int pixelBytes)
{
    std::uint64_t total = 0;
    for (const Adam7Pass& pass : kAdam7) {
        const std::uint64_t columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (columns > 0) total += rows * (1 + columns * pixelBytes);
    }
    return total;
}
// PNG and TIFF sources whose pictures are large but whose files are small:
// each is read through buffers of a few rows, or refused at once when its
// layout would need more than the bound allows. Before, each was decoded
// whole (the interlaced PNG, the 1-bit TIFF), through a whole strip or
// tile, or had its strip's buffer made before the data was found missing.
TEST(CliMemory, PngAndTiffSourcesTakeLittleMemoryWhateverTheirLayout)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;  // nullptr: the pair is made
    };
    TiffShape strip;
    strip.width = strip.height = 6000;
    TiffShape bilevel = strip;
    bilevel.width = bilevel.height = 8000;
    bilevel.bits = 1;
    bilevel.samples = 1;
    bilevel.photometric = 1;
    TiffShape past = strip;
    past.width = past.height = 12000;
    past.dataBytes = std::uint64_t{12000} * 12000 * 3;
    TiffShape tile = past;
    tile.dataBytes = 0;
    tile.tileWidth = tile.tileHeight = 12000;
    const std::vector<std::uint8_t> some = ZlibOfZeros(1000);
    const Case cases[] = {
        {"interlaced.png", PngWithData(6000, 6000, 2, true, ZlibOfZeros(Adam7Bytes(6000, 6000, 3))),
         nullptr},
        {"strip.tif", TiffWithData(strip, ZlibOfZeros(std::uint64_t{6000} * 6000 * 3)), nullptr},
        {"bilevel.tif", TiffWithData(bilevel, ZlibOfZeros(std::uint64_t{1000} * 8000)), nullptr},
        {"past.tif", TiffWithData(past, {}), "TIFF error: the data of strip 0 lies past the end of the file"},
        {"tile.tif", TiffWithData(tile, some),
         "TIFF tiles too large: tiles of 12000 x 12000 pixels in a picture 12000 wide need more than 512 MiB to decode"},
    };
    TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        const std::string out = dir / (std::string(c.name) + ".bmp");
        const std::string err = dir / "err.txt";
        const auto [status, peakKilobytes] = RunCliMeasured({dir / c.name, dir / c.name, "-o", out, "-q"}, err);
        const std::string message = ReadText(err);
        if (c.error) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(message.find(c.error), std::string::npos) << message;
            EXPECT_FALSE(Exists(out));
        } else {
            EXPECT_EQ(status, 0) << message;
        }
#if !defined(ZORVEL_SANITIZED)
        // Whole pictures took 290 MB (the PNG), 220 MB, 520 MB and 1.7 GB
        // (the tile); the strip's buffer 860 MB.
        EXPECT_LT(peakKilobytes, 100 * 1000) << "peak resident kilobytes";
#endif
    }
}

// -j budgets a PNG or TIFF source by what decoding it takes: its file's
// bytes, its rows' buffers, and a TIFF's row of tiles.
TEST(PairMemory, PngAndTiffSourcesCountTheirDecodingBuffers)
{
    TempFolder dir;
    TiffShape tile;
    tile.width = tile.height = tile.tileWidth = tile.tileHeight = 8192;
    WriteBytes(dir / "tile.tif", TiffWithData(tile, ZlibOfZeros(1000)));
    const std::vector<std::uint8_t> png = PngWithData(6000, 6000, 2, true, ZlibOfZeros(1000));
    WriteBytes(dir / "interlaced.png", png);
    cli::PairNames pair;
    pair.left = pair.right = dir / "tile.tif";
    pair.output = dir / "out.bmp";
    const cli::CommandLine line;
    // The tile and the row of tiles it makes, 8192 x 8192 x 3 bytes each, on both sides.
    constexpr std::int64_t kTile = std::int64_t{8192} * 8192 * 3;
    EXPECT_GE(cli::PairMemoryNeed(pair, line), 4 * kTile);
    EXPECT_LE(cli::PairMemoryNeed(pair, line), cli::kMaxPairMemory);
    pair.left = pair.right = dir / "interlaced.png";
    const auto fileBytes = static_cast<std::int64_t>(png.size());
    EXPECT_GT(cli::PairMemoryNeed(pair, line), cli::BandRunMemory(6000, 6000, fileBytes, fileBytes));
    EXPECT_LE(cli::PairMemoryNeed(pair, line), cli::kMaxPairMemory);
}

// A progressive JPEG is decoded through the coefficients of the whole
// picture. Each side may take at most kSideHeldMemory for them, so that a
// pair stays within the bound; a picture that needs more is refused before
// that memory is taken, whatever holds it: a file of its own, an MPO's
// views, a JPS, standard input. The header of a 12000 x 12000 picture at
// 4:4:4 (864 MB of coefficients, which the window would take) on a few
// bytes of data.
TEST(CliMemory, AProgressiveJpegNeedingMoreThanItsShareIsRefused)
{
    REQUIRE_REFERENCE_TOOL(HaveCjpeg(), "cjpeg (libjpeg-turbo-progs)");
    TempFolder dir;
    WriteJpeg(Scene(16, 16, 3), dir / "small.jpg", "-progressive -sample 1x1");
    std::vector<std::uint8_t> bytes = ReadBytes(dir / "small.jpg");
    // The progressive frame header (SOF2): length, precision, height, width.
    std::size_t at = 2;
    while (at + 9 < bytes.size() && bytes[at + 1] != 0xC2) at += 2 + (bytes[at + 2] << 8 | bytes[at + 3]);
    ASSERT_LT(at + 9, bytes.size());
    for (const std::size_t field : {at + 5, at + 7}) {
        bytes[field] = 12000 >> 8;
        bytes[field + 1] = 12000 & 0xFF;
    }
    WriteBytes(dir / "big.jpg", bytes);
    WriteBytes(dir / "big.jps", bytes);
    WriteBytes(dir / "big.mpo", Mpo({bytes, bytes}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, false));
    WriteBmp32File(Scene(16, 16, 4), dir / "small.bmp");
    const std::string big = dir / "big";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string shown;  // the names before the message
    } const cases[] = {
        {{big + ".jpg", big + ".jpg"}, "", big + ".jpg + " + big + ".jpg"},
        {{big + ".mpo"}, "", big + ".mpo"},
        {{big + ".jps"}, "", big + ".jps"},
        {{big + ".jpg", "--layout", "over-under"}, "", big + ".jpg"},
        {{"-", dir / "small.bmp"}, std::string(bytes.begin(), bytes.end()), "- + " + dir / "small.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", dir / "out.bmp", "-q"});
        const Outcome outcome = RunCli(arguments, c.input);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "zorvel-cli: " + c.shown +
                                   ": JPEG picture too large: 12000 x 12000 pixels in several scans need more than "
                                   "640 MiB to decode\n");
        EXPECT_FALSE(Exists(dir / "out.bmp"));
    }
}

// What a run under a memory limit showed.
struct LimitedRun {
    int status = -1;
    long peakKilobytes = 0;
    std::string err;
};

// RunCliMeasured within 3 GiB of address space, with TMPDIR set to
// temporary (or to tmpdir when given) and, when feed is given, standard
// input a pipe that feed writes to (until zorvel-cli stops reading it); its
// messages are kept in temporary.
LimitedRun RunCliLimited(const std::vector<std::string>& arguments, const std::string& temporary,
                         const std::function<void(int)>& feed = nullptr, const std::string& tmpdir = "")
{
    const std::string errPath = temporary + "/.stderr";
    const std::string peakPath = temporary + "/.peak";
    std::vector<std::string> all{"/usr/bin/time", "-f", "%M", "-o", peakPath, ZORVEL_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (std::string(*v).rfind("TMPDIR=", 0) != 0) variables.emplace_back(*v);
    variables.push_back("TMPDIR=" + (tmpdir.empty() ? temporary : tmpdir));
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    int input[2] = {-1, -1};
    if (::pipe(input) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
#if !defined(ZORVEL_SANITIZED)
        // The sanitizers reserve terabytes of address space for their shadow.
        const rlimit limit{std::uint64_t{3} << 30, std::uint64_t{3} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        ::execve(all[0].c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // A write to a pipe that zorvel-cli has closed fails instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (feed) feed(input[1]);
    ::close(input[1]);
    LimitedRun run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadText(errPath);
    // GNU time's own line comes last.
    const std::string peak = ReadText(peakPath);
    const std::size_t line = peak.find_last_of('\n', peak.size() >= 2 ? peak.size() - 2 : 0);
    run.peakKilobytes = std::atol(peak.c_str() + (line == std::string::npos ? 0 : line + 1));
    EXPECT_GT(run.peakKilobytes, 0) << "GNU time (package time) measured nothing: " << peak;
    std::filesystem::remove(errPath);
    std::filesystem::remove(peakPath);
    return run;
}

// Writes all the bytes, or as many as the reader takes before it closes the
// pipe; false when it closed it first.
bool WriteToPipe(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// A width x height picture in the named format, written by bands, whose
// rows differ from each other and whose halves differ.
void WriteLargePicture(const std::string& format, const std::string& path, int width, int height)
{
    formats::OutputFormatNamed(format)->write(path, width, height, {}, [&](formats::RowSink& sink) {
        TBitmap band;
        for (int top = 0; top < height; top += 64) {
            band.SetSize(width, std::min(64, height - top));
            for (int y = 0; y < band.Height(); ++y) {
                std::uint32_t* row = band.MutableRow(y);
                for (int x = 0; x < width; ++x)
                    row[x] = static_cast<std::uint32_t>((x / 64 * 37 + (top + y) / 64 * 11 + (2 * x >= width) * 90) & 0xFF) * 0x010101u;
            }
            sink.PutRows(top, band);
        }
    });
}

// The views of a picture holding both are read a few rows at a time from a
// reader of their own: neither the picture nor a view is held whole. A
// picture of 8192 x 4096 (128 MiB whole), cut each way, from a file and
// from standard input.
TEST(CliMemory, AFileHoldingBothViewsIsReadByRows)
{
    TempFolder dir;
    WriteLargePicture("png", dir / "both.png", 8192, 4096);
    WriteLargePicture("jpg", dir / "both.jps", 8192, 4096);
    const std::vector<std::uint8_t> png = ReadBytes(dir / "both.png");
    const struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool piped;
    } cases[] = {
        {"PNG, --layout sbs", {dir / "both.png", "--layout", "sbs"}, false},
        {"PNG, --layout under-over --half", {dir / "both.png", "--layout", "under-over", "--half", "--dy", "7"}, false},
        {"JPS without a descriptor", {dir / "both.jps", "--dx", "-5"}, false},
        {"PNG from standard input, --layout over-under", {"-", "--layout", "over-under"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", dir / "out.png", "-q"});
        const LimitedRun run = RunCliLimited(arguments, dir.Path(), [&](int fd) {
            if (c.piped) WriteToPipe(fd, png.data(), png.size());
        });
        EXPECT_EQ(run.status, 0) << run.err;
#if !defined(ZORVEL_SANITIZED)
        // The whole picture took 142 to 146 MB.
        EXPECT_LT(run.peakKilobytes, 60 * 1000) << "peak resident kilobytes";
#endif
    }
}

// The views written as they are go through in bands as the anaglyph does:
// side by side and interlaced by the band run, one over the other a view
// at a time, a view alone reading its side only. Two bitmaps of 8192 x 4096
// (128 MiB each), into results whose writers hold no rows of pixels (a
// JPEG's strips are encoded by the threads that make them; before, its
// one encoder fell behind two threads' bands and held copies of them, 131
// MB side by side).
TEST(CliMemory, LayoutsOfTheViewsKeepTheBandBound)
{
    TempFolder dir;
    WriteLargePicture("bmp", dir / "left.bmp", 8192, 4096);
    WriteLargePicture("bmp", dir / "right.bmp", 8192, 4096);
    const struct Case {
        const char* output;
        std::vector<std::string> options;
    } cases[] = {
        {"sbs.bmp", {"--output-layout", "sbs"}},
        {"cross.png", {"--output-layout", "cross", "--half"}},
        {"over-under.png", {"--output-layout", "over-under"}},
        {"under-over.bmp", {"--output-layout", "under-over", "--half"}},
        {"rows.bmp", {"--output-layout", "rows"}},
        {"checkerboard.png", {"--output-layout", "checkerboard"}},
        {"right-view.bmp", {"--output-layout", "right"}},  // not the source right.bmp
        {"sbs.jpg", {"--output-layout", "sbs"}},
        {"over-under.jpg", {"--output-layout", "over-under"}},
        {"under-over.jpg", {"--output-layout", "under-over", "--half"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / c.output, "-q", "--dx", "9", "--dy", "-3"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const LimitedRun run = RunCliLimited(arguments, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
#if !defined(ZORVEL_SANITIZED)
        // Either picture whole takes 128 MiB, the two views in one picture 256.
        EXPECT_LT(run.peakKilobytes, 60 * 1000) << "peak resident kilobytes";
#endif
        std::filesystem::remove(dir / c.output);
    }
}

// An aligned pair with keystone, corrected by the perspective fit, keeps the
// band bound: the right view's rows a perspective map of a row reads are a
// bounded band as the turn's are. Two bitmaps of 8000 x 4800 (147 MiB each),
// a textured pair with keystone enlarged four times.
TEST(CliMemory, APerspectiveAlignedPairKeepsTheBandBound)
{
    TempFolder dir;
    StereoTruth truth;
    truth.dy = 6;
    truth.rotationDeg = 0.7;
    truth.scale = 1.01;
    truth.disparity = 0.02;
    truth.keystoneX = 4e-5;
    truth.keystoneY = -2e-5;
    TBitmap left, right;
    MakeStereoPair(2000, 1200, truth, {}, left, right);
    constexpr int kFactor = 4;
    for (const auto& [view, name] : {std::pair<const TBitmap*, const char*>{&left, "left.bmp"}, {&right, "right.bmp"}}) {
        const TBitmap& small = *view;
        formats::OutputFormatNamed("bmp")->write(dir / name, small.Width() * kFactor, small.Height() * kFactor, {},
                                                 [&](formats::RowSink& sink) {
            TBitmap band;
            for (int top = 0; top < small.Height(); top += 16) {
                band.SetSize(small.Width() * kFactor, std::min(16, small.Height() - top) * kFactor);
                for (int y = 0; y < band.Height(); ++y)
                    for (int x = 0; x < band.Width(); ++x)
                        band.MutableRow(y)[x] = small.Row(top + y / kFactor)[x / kFactor];
                sink.PutRows(top * kFactor, band);
            }
        });
    }
    const LimitedRun run = RunCliLimited({dir / "left.bmp", dir / "right.bmp", "-o", dir / "out.bmp", "-q", "--align",
                                          "--perspective", "--report", dir / "r.jsonl"},
                                         dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadText(dir / "r.jsonl").find("\"perspective\":\"yes\""), std::string::npos) << ReadText(dir / "r.jsonl");
#if !defined(ZORVEL_SANITIZED)
    // Both pictures whole would take 307 MB.
    EXPECT_LT(run.peakKilobytes, 90 * 1000) << "peak resident kilobytes";
#endif
}

// A PNG goes to its file band by band as it is deflated, in order, each
// band's buffer then used again: its compressed bands are not held until
// the end. Noise hardly compresses: two bitmaps of 4096 x 2048 (32 MiB each)
// give a PNG of 24 MB as the anaglyph and 48 MB side by side, which before
// were held whole (35 and 61 MB at the peak).
TEST(CliMemory, APngIsWrittenAsItsBandsAreDeflated)
{
    TempFolder dir;
    for (const char* side : {"left", "right"}) {
        formats::OutputFormatNamed("bmp")->write(dir / (std::string(side) + ".bmp"), 4096, 2048, {},
                                                  [&](formats::RowSink& sink) {
            TBitmap band;
            std::uint32_t state = side[0];
            for (int top = 0; top < 2048; top += 64) {
                band.SetSize(4096, 64);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 4096; ++x) {
                        state = state * 1664525u + 1013904223u;
                        band.MutableRow(y)[x] = state >> 8;
                    }
                sink.PutRows(top, band);
            }
        });
    }
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--output-layout", "sbs"}}) {
        SCOPED_TRACE(options.empty() ? "anaglyph" : "sbs");
        std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / "out.png", "-q"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const LimitedRun run = RunCliLimited(arguments, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_GT(std::filesystem::file_size(dir / "out.png"), std::uintmax_t{20} << 20);
#if !defined(ZORVEL_SANITIZED)
        EXPECT_LT(run.peakKilobytes, 30 * 1000) << "peak resident kilobytes";
#endif
        std::filesystem::remove(dir / "out.png");
    }
}

// Standard input: its first bytes are looked at first, and a stream that
// does not start a picture is refused at once, however long; a picture's
// bytes go to a nameless temporary file and are read by position, as a
// file's would be, so that they never count in memory; nothing is left
// behind.
TEST(CliMemory, StandardInputIsNotHeldInMemory)
{
    TempFolder dir;
    WriteBmp32File(Scene(64, 32, 1), dir / "small.bmp");
    // Zeros without end, until zorvel-cli stops reading (at most 4 GiB).
    bool readToTheEnd = true;
    const LimitedRun zeros = RunCliLimited({"-", dir / "small.bmp", "-o", dir / "out.bmp", "-q"}, dir.Path(), [&](int fd) {
        const std::vector<std::uint8_t> block(std::size_t{1} << 20);
        for (int i = 0; i < 4096 && readToTheEnd; ++i) readToTheEnd = WriteToPipe(fd, block.data(), block.size());
    });
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err, "zorvel-cli: - + " + dir / "small.bmp" + ": unsupported picture format\n");
    EXPECT_FALSE(readToTheEnd);
#if !defined(ZORVEL_SANITIZED)
    // Reading the stream to its end ran out of memory (1 GB resident, 2 GB
    // for 1.2 GB of zeros without the limit).
    EXPECT_LT(zeros.peakKilobytes, 30 * 1000) << "peak resident kilobytes";
#endif

    // A bitmap of 6000 x 3000: 72 MB of bytes.
    {
        TBitmap picture;
        picture.SetSize(6000, 3000);
        for (int y = 0; y < picture.Height(); y += 97) picture.SetPixel(y, y, Color{200, 10, 10});
        WriteBmp32File(picture, dir / "big.bmp");
    }
    const std::vector<std::uint8_t> bitmap = ReadBytes(dir / "big.bmp");
    const LimitedRun piped = RunCliLimited({dir / "big.bmp", "-", "-o", dir / "out.bmp", "-q", "--dx", "3"}, dir.Path(),
                                           [&](int fd) { WriteToPipe(fd, bitmap.data(), bitmap.size()); });
    EXPECT_EQ(piped.status, 0) << piped.err;
#if !defined(ZORVEL_SANITIZED)
    // Held in memory, they took 136 MB.
    EXPECT_LT(piped.peakKilobytes, 40 * 1000) << "peak resident kilobytes";
#endif
    const std::vector<std::uint8_t> fromPipe = ReadBytes(dir / "out.bmp");
    const Outcome named = RunCli({dir / "big.bmp", dir / "big.bmp", "-o", dir / "out.bmp", "-q", "--dx", "3"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fromPipe == ReadBytes(dir / "out.bmp")) << "the same result as from the file";
    // Only what the test itself put there.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Dir()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"big.bmp", "out.bmp", "small.bmp"}));

    // A place where the file cannot be made.
    const LimitedRun nowhere =
        RunCliLimited({dir / "big.bmp", "-", "-o", dir / "out.bmp", "-q"}, dir.Path(),
                      [&](int fd) { WriteToPipe(fd, bitmap.data(), bitmap.size()); }, dir / "missing");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "zorvel-cli: " + dir / "big.bmp" + " + -: Cannot keep standard input in a temporary file. " +
                               dir / "missing" + ": No such file or directory\n");
}

// --evaluate reads the pictures in bands of 1 MiB a side, as the run does:
// two 1500 x 1000 pictures (6 MB each in memory) are never whole. Held whole,
// as they once were, they took 18.8 MB resident; by bands 8.4 MB.
TEST(CliMemory, EvaluateReadsThePicturesByBands)
{
    TempFolder dir;
    // Gone before the run: a forked child's peak counts what the test holds.
    WriteBmp32File(Scene(1500, 1000, 1), dir / "l.bmp");
    WriteBmp32File(Scene(1500, 1000, 2), dir / "r.bmp");
    const auto [status, peakKilobytes] =
        RunCliMeasured({"--evaluate", dir / "l.bmp", dir / "r.bmp", "-j", "1", "--json"});
    ASSERT_EQ(status, 0);
#if !defined(ZORVEL_SANITIZED)
    EXPECT_LT(peakKilobytes, 14 * 1000) << "peak resident kilobytes";
#endif
}

}  // namespace
}  // namespace zorvel::testing
