/*
 * Checks the JPEG decoder against djpeg, the libjpeg-turbo command-line decoder, used as the
 * reference. Each fixture is decoded both ways and compared for pixels and pixel format, and the
 * decoder's unused top byte must be zero. The scaled brightness decode is compared with djpeg's
 * grayscale output. A YCCK file must decode close to the plain copy of the same picture. Malformed
 * inputs must raise PlatformError carrying libjpeg's message and detail, both from a full decode
 * and from a brightness decode, and a failure to open a file must propagate.
 */
#include "formats/JpegDecoder.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"

namespace zorvel {
namespace {

const std::string kJpegDir = std::string(ZORVEL_TEST_DATA) + "/jpeg/";

std::vector<std::uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(kJpegDir + name, std::ios::binary);
    // Copies the whole stream into the vector; a fixture that cannot be opened yields an empty
    // vector rather than an exception.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the message of the PlatformError the decode throws, filling in its detail when asked. It
// returns "(no error)" when the decode succeeds, so a failing EXPECT_EQ shows that case; any other
// exception type passes through.
std::string ErrorOf(const std::vector<std::uint8_t>& bytes, std::string* detail = nullptr)
{
    try {
        DecodeJpeg(bytes.data(), bytes.size());
    } catch (const PlatformError& e) {
        if (detail) *detail = e.Detail();
        return e.what();
    }
    return "(no error)";
}

// The shell's `command -v` exits with 0 only when djpeg is on the PATH.
bool HaveDjpeg() { return std::system("command -v djpeg >/dev/null 2>&1") == 0; }

// What `djpeg -pnm` prints for the file, read back as a picture: a PGM for a
// grayscale file, a PPM otherwise (djpeg converts CMYK to RGB for a PPM).
// djpeg exits with 2 when it only met warnings, as for a truncated file.
::testing::AssertionResult DjpegPicture(const std::string& path, TBitmap& picture, const std::string& options = "")
{
    // The options go before the single-quoted path, and stderr is discarded so warnings cannot mix
    // into the image bytes.
    FILE* pipe = popen(("djpeg -pnm " + options + " '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return ::testing::AssertionFailure() << "cannot run djpeg";
    std::string output;
    char chunk[4096];
    // Collects the whole output before pclose, so djpeg never blocks on a full pipe.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    const int status = pclose(pipe);
    // Exit status 2 is accepted as well as 0, because a truncated fixture makes djpeg exit with 2.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2))
        return ::testing::AssertionFailure() << "djpeg failed on " << path;

    std::istringstream header(output);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    // The PNM header is four whitespace-separated fields: magic, width, height and maximum value.
    header >> magic >> width >> height >> maxValue;
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (!header || channels == 0 || maxValue != 255)
        return ::testing::AssertionFailure() << "unexpected djpeg output header " << magic;
    // tellg points at the single whitespace byte that ends the maximum value, and the pixels start
    // right after it. For "P5\n17 13\n255\n", tellg is 12 and start is 13.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    // The output must be exactly the header plus width × height × channels bytes; for a 17 × 13
    // gray image that is 13 + 221 = 234 bytes.
    if (output.size() != start + static_cast<std::size_t>(width) * height * channels)
        return ::testing::AssertionFailure() << "djpeg output has " << output.size() << " bytes";

    picture.SetSize(width, height);
    const auto* p = reinterpret_cast<const std::uint8_t*>(output.data() + start);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += channels)
            picture.SetPixel(x, y, channels == 3 ? Color{p[0], p[1], p[2]} : Color{p[0], p[0], p[0]});
    return ::testing::AssertionSuccess();
}

// Pairs a fixture file with the pixel format its decode must report.
struct FixtureCase {
    const char* file;
    PixelFormat format;
};

TEST(JpegDecoder, MatchesDjpegByteForByte)
{
    REQUIRE_REFERENCE_TOOL(HaveDjpeg(), "djpeg (libjpeg-turbo-progs)");
    // Only the gray fixture decodes to Bits8. CMYK and YCCK fixtures are expected as Bits24,
    // matching djpeg's RGB output for them.
    const FixtureCase cases[] = {
        {"baseline_420.jpg", PixelFormat::Bits24}, {"baseline_422.jpg", PixelFormat::Bits24},
        {"baseline_444.jpg", PixelFormat::Bits24}, {"progressive.jpg", PixelFormat::Bits24},
        {"gray.jpg", PixelFormat::Bits8},          {"rgb.jpg", PixelFormat::Bits24},
        {"restart.jpg", PixelFormat::Bits24},      {"odd_17x13.jpg", PixelFormat::Bits24},
        {"cmyk.jpg", PixelFormat::Bits24},         {"ycck.jpg", PixelFormat::Bits24},
        {"truncated.jpg", PixelFormat::Bits24},
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kJpegDir + c.file;
        TBitmap expected;
        ASSERT_TRUE(DjpegPicture(path, expected));
        const TBitmap decoded = ReadJpegFile(path);
        EXPECT_TRUE(testing::PicturesEqual(expected, decoded));
        EXPECT_EQ(decoded.Format(), c.format);
        // The pixel operations rely on the unused top byte being 0.
        std::uint32_t topBytes = 0;
        for (int y = 0; y < decoded.Height(); ++y)
            for (int x = 0; x < decoded.Width(); ++x) topBytes |= decoded.Row(y)[x] & 0xFF000000u;
        EXPECT_EQ(topBytes, 0u);
    }
}

// The brightness decoded scaled is djpeg's grayscale output at that scale;
// CMYK files, which djpeg cannot give in gray, the luma of their colours.
TEST(JpegDecoder, BrightnessAtScaleMatchesDjpeg)
{
    REQUIRE_REFERENCE_TOOL(HaveDjpeg(), "djpeg (libjpeg-turbo-progs)");
    // Each fixture is checked at every scale djpeg accepts as -scale 1/n with n = 1, 2, 4 and 8.
    for (const char* file : {"baseline_420.jpg", "progressive.jpg", "gray.jpg", "rgb.jpg", "odd_17x13.jpg",
                             "truncated.jpg", "cmyk.jpg"})
        for (int scale : {1, 2, 4, 8}) {
            SCOPED_TRACE(std::string(file) + " at 1/" + std::to_string(scale));
            const std::string path = kJpegDir + file;
            // djpeg cannot give CMYK in gray, so the CMYK file is asked for in colour and its luma
            // is computed here.
            const bool cmyk = std::string(file) == "cmyk.jpg";
            TBitmap expected;
            ASSERT_TRUE(DjpegPicture(path, expected, (cmyk ? "" : "-grayscale ") + std::string("-scale 1/") +
                                                         std::to_string(scale)));
            const GrayPicture gray = ReadJpegBrightness(InputFile(path), scale);
            ASSERT_EQ(gray.width, expected.Width());
            ASSERT_EQ(gray.height, expected.Height());
            for (int y = 0; y < gray.height; ++y)
                for (int x = 0; x < gray.width; ++x) {
                    const Color c = expected.Pixel(x, y);
                    // Rounding the computed luma can differ by one, so CMYK gets a tolerance of 1;
                    // every other file must match exactly.
                    const int want = cmyk ? static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b)) : c.r;
                    ASSERT_NEAR(gray.values[static_cast<std::size_t>(y) * gray.width + x], want, cmyk ? 1 : 0)
                        << x << "," << y;
                }
        }
}

// Independent of djpeg: ImageMagick's CMYK (YCCK) copy of the fixture picture
// must decode to about the colours of the plain copy (a mean difference of
// about 9 from lossy coding), not to their inverse (about 130).
TEST(JpegDecoder, CmykDecodesToTheOriginalColours)
{
    const TBitmap ycck = ReadJpegFile(kJpegDir + "ycck.jpg");
    const TBitmap plain = ReadJpegFile(kJpegDir + "baseline_444.jpg");
    ASSERT_EQ(ycck.Width(), plain.Width());
    ASSERT_EQ(ycck.Height(), plain.Height());
    long difference = 0;
    for (int y = 0; y < plain.Height(); ++y)
        for (int x = 0; x < plain.Width(); ++x) {
            const Color a = ycck.Pixel(x, y), b = plain.Pixel(x, y);
            difference += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    const double meanDifference = static_cast<double>(difference) / (3.0 * plain.Width() * plain.Height());
    // A bound of 20 separates the expected mean difference of about 9 from the inverted case at
    // about 130.
    EXPECT_LT(meanDifference, 20.0);
}

TEST(JpegDecoder, RefusedFilesGiveLibjpegsCode)
{
    std::vector<std::uint8_t> tooLarge = ReadFixture("baseline_420.jpg");
    // SOF0 holds the height, then the width, big-endian, 3 bytes after its length.
    std::size_t sof = 0;
    while (sof + 8 < tooLarge.size() && !(tooLarge[sof] == 0xFF && tooLarge[sof + 1] == 0xC0)) ++sof;
    ASSERT_LT(sof + 8, tooLarge.size());
    for (std::size_t i : {sof + 5, sof + 7}) {
        tooLarge[i] = 65000 >> 8;
        tooLarge[i + 1] = 65000 & 0xFF;
    }

    // The scan's first component asks for Huffman tables 3, which the file
    // never defines: refused once the picture is allocated, on starting the scan.
    std::vector<std::uint8_t> undefinedTable = ReadFixture("baseline_420.jpg");
    std::size_t sos = 0;
    while (sos + 6 < undefinedTable.size() && !(undefinedTable[sos] == 0xFF && undefinedTable[sos + 1] == 0xDA)) ++sos;
    ASSERT_LT(sos + 6, undefinedTable.size());
    // After FF DA come the length at +2, the component count at +4 and the first component's id at
    // +5. The byte at +6 selects the DC table in its high nibble and the AC table in its low
    // nibble, so 0x33 asks for table 3 for both.
    undefinedTable[sos + 6] = 0x33;

    // A bitmap header starting with 0x42 0x4d, the two bytes quoted in the expected detail.
    const std::vector<std::uint8_t> bitmap = {'B', 'M', 0x3A, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0};
    // The scan of this fixture starts at byte 609.
    std::vector<std::uint8_t> headerOnly = ReadFixture("baseline_420.jpg");
    // Cutting at 600 keeps every marker before the scan and drops the SOS marker itself.
    headerOnly.resize(600);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
        const char* detail;  // libjpeg's words, jerror.h
    } cases[] = {
        {"a bitmap file", bitmap, "JPEG error #53", "Not a JPEG file: starts with 0x42 0x4d"},  // JERR_NO_SOI
        {"an empty file", {}, "JPEG error #42", "Empty input file"},                             // JERR_INPUT_EMPTY
        {"a header without its scan", headerOnly, "JPEG error #59", "Invalid JPEG file structure: missing SOS marker"},
        {"an undefined Huffman table", undefinedTable, "JPEG error #50", "Huffman table 0x03 was not defined"},
        {"65000 x 65000 pixels", tooLarge, "JPEG picture too large: 65000 x 65000 pixels (at most 536870912)", ""},
    };
    // ReadJpegBrightness reads through an InputFile, so each case's bytes are first written to a
    // temporary file.
    const std::string path = ::testing::TempDir() + "refused.jpg";
    for (const auto& c : cases) {
        std::string detail;
        EXPECT_EQ(ErrorOf(c.bytes, &detail), c.message) << c.name;
        EXPECT_EQ(detail, c.detail) << c.name;
        // The brightness alone, decoded scaled, is refused alike.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        try {
            // Decodes at half scale, so the error must arise on the scaled path as well.
            ReadJpegBrightness(InputFile(path), 2);
            ADD_FAILURE() << c.name << ": no error for the brightness";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.Detail(), c.detail) << c.name;
        }
    }
    // Deletes the temporary file once every case has run.
    std::remove(path.c_str());
}

TEST(JpegDecoder, ReadErrorsPropagate)
{
    try {
        ReadJpegFile(kJpegDir + "missing.jpg");
        FAIL() << "no error for a missing file";
    } catch (const PlatformError& e) {
        // rfind with start position 0 returns 0 only when the message begins with this prefix,
        // allowing any text after it.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + kJpegDir + "missing.jpg\"", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace zorvel
