#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"

namespace zorvel {
namespace {

using testing::MakePicture;
using testing::PicturesEqual;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<Color>>;

constexpr Color kBlack{0, 0, 0};
constexpr Color kRed{255, 0, 0};
constexpr Color kGreen{0, 255, 0};
constexpr Color kBlue{0, 0, 255};

// Little-endian writer for building files byte by byte.
class LeWriter {
public:
    LeWriter& U8(unsigned v)
    {
        bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    LeWriter& U16(unsigned v) { return U8(v & 0xFF).U8(v >> 8 & 0xFF); }
    LeWriter& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    LeWriter& Append(const Bytes& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    Bytes bytes;
};

// What goes into a bitmap file made by BuildBmp.
struct BmpRecipe {
    std::uint32_t headerBytes = 40;  // 12 for the OS/2 core header
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    // Red, green, blue (and alpha): inside headers of 52 bytes or more, after
    // a shorter one.
    std::vector<std::uint32_t> masks;
    std::uint32_t colorsUsed = 0;
    std::vector<Color> palette;
    Bytes pixels;                      // as stored, row padding included
    std::int64_t pixelOffset = -1;     // -1: right after the colour table
    std::int64_t sizeImage = -1;       // -1: the size of pixels
};

Bytes BuildBmp(const BmpRecipe& r)
{
    LeWriter header;
    if (r.headerBytes == 12) {
        header.U32(12).U16(static_cast<std::uint16_t>(r.width)).U16(static_cast<std::uint16_t>(r.height));
        header.U16(r.planes).U16(r.bitCount);
    } else {
        header.U32(r.headerBytes).U32(static_cast<std::uint32_t>(r.width)).U32(static_cast<std::uint32_t>(r.height));
        header.U16(r.planes).U16(r.bitCount).U32(r.compression);
        header.U32(static_cast<std::uint32_t>(r.sizeImage >= 0 ? r.sizeImage : static_cast<std::int64_t>(r.pixels.size())));
        header.U32(2835).U32(2835).U32(r.colorsUsed).U32(0);
        for (std::size_t i = 0; r.headerBytes >= 52 && i < r.masks.size() && header.bytes.size() < r.headerBytes; ++i)
            header.U32(r.masks[i]);
        while (header.bytes.size() < r.headerBytes) header.U8(0);
        if (r.headerBytes < 52)
            for (std::uint32_t m : r.masks) header.U32(m);
    }
    for (Color c : r.palette) {
        header.U8(c.b).U8(c.g).U8(c.r);
        if (r.headerBytes != 12) header.U8(0);
    }
    const std::size_t offset = r.pixelOffset >= 0 ? static_cast<std::size_t>(r.pixelOffset) : 14 + header.bytes.size();
    LeWriter file;
    file.U8('B').U8('M').U32(static_cast<std::uint32_t>(14 + header.bytes.size() + r.pixels.size()));
    file.U16(0).U16(0).U32(static_cast<std::uint32_t>(offset));
    return file.Append(header.bytes).Append(r.pixels).bytes;
}

// Rows of stored bytes, each padded to a multiple of four bytes.
Bytes PaddedRows(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        for (std::size_t n = row.size(); n % 4 != 0; ++n) out.push_back(0);
    }
    return out;
}

// The top byte of every pixel word must stay 0: the pixel operations rely on it.
::testing::AssertionResult TopBytesClear(const TBitmap& picture)
{
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (picture.Row(y)[x] >> 24)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") has top byte "
                                                     << (picture.Row(y)[x] >> 24);
    return ::testing::AssertionSuccess();
}

TBitmap Decode(const Bytes& bytes) { return DecodeBmp(bytes.data(), bytes.size()); }

// The message of the PlatformError thrown by decoding, or what happened instead.
std::string RefusalOf(const Bytes& bytes)
{
    try {
        const TBitmap picture = Decode(bytes);
        return "accepted as " + std::to_string(picture.Width()) + " x " + std::to_string(picture.Height());
    } catch (const PlatformError& e) {
        return e.what();
    }
}

struct AcceptedCase {
    std::string name;
    Bytes file;
    Rows expected;  // top row first
    PixelFormat format;
};

TEST(BmpReader, DecodesEveryAcceptedKind)
{
    const Color c1{1, 2, 3}, c2{4, 5, 6}, c3{7, 8, 9}, c4{10, 11, 12}, c5{13, 14, 15};
    auto bgr = [](Color c) { return Bytes{c.b, c.g, c.r}; };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto rgb24 = [&](std::uint32_t headerBytes, std::int32_t height, std::vector<std::uint32_t> masks = {}) {
        BmpRecipe r;
        r.headerBytes = headerBytes;
        r.width = 2;
        r.height = height;
        r.masks = std::move(masks);
        r.pixels = PaddedRows({join({bgr(c1), bgr(c2)}), join({bgr(c3), bgr(c4)})});
        return BuildBmp(r);
    };
    auto fields = [](std::uint32_t headerBytes, std::uint16_t bitCount, std::vector<std::uint32_t> masks,
                     std::uint32_t pixel) {
        BmpRecipe r;
        r.headerBytes = headerBytes;
        r.bitCount = bitCount;
        r.compression = 3;
        r.masks = std::move(masks);
        LeWriter p;
        if (bitCount == 16) p.U16(pixel).U16(0); else p.U32(pixel);
        r.pixels = p.bytes;
        return BuildBmp(r);
    };

    std::vector<AcceptedCase> cases;
    {
        BmpRecipe r;
        r.bitCount = 1;
        r.width = 3;
        r.height = 2;
        r.palette = {kRed, kBlue};
        r.pixels = PaddedRows({{0xA0}, {0x40}});  // bottom row 1 0 1, top row 0 1 0
        cases.push_back({"1 bit, bottom-up", BuildBmp(r), {{kRed, kBlue, kRed}, {kBlue, kRed, kBlue}}, PixelFormat::Bits1});
    }
    {
        BmpRecipe r;
        r.bitCount = 4;
        r.width = 3;
        r.colorsUsed = 2;
        r.palette = {kRed, kGreen};
        r.pixels = PaddedRows({{0x01, 0x50}});  // index 5 is past the two-colour table
        cases.push_back({"4 bits, short colour table", BuildBmp(r), {{kRed, kGreen, kBlack}}, PixelFormat::Bits4});
    }
    {
        BmpRecipe r;
        r.bitCount = 8;
        r.width = 2;
        r.height = -2;
        r.palette = {kRed, kGreen, kBlue};
        r.pixels = PaddedRows({{2, 1}, {0, 2}});
        cases.push_back({"8 bits, top-down", BuildBmp(r), {{kBlue, kGreen}, {kRed, kBlue}}, PixelFormat::Bits8});
    }
    {
        BmpRecipe r;
        r.headerBytes = 12;
        r.bitCount = 8;
        r.width = 2;
        r.palette = {kRed, kGreen, kBlue};  // the pixel offset leaves room for three 3-byte entries
        r.pixels = PaddedRows({{2, 0}});
        cases.push_back({"8 bits, OS/2 core header", BuildBmp(r), {{kBlue, kRed}}, PixelFormat::Bits8});
    }
    {
        BmpRecipe r;
        r.width = 5;
        r.height = 2;
        r.pixels = PaddedRows({join({bgr(c1), bgr(c2), bgr(c3), bgr(c4), bgr(c5)}),
                               join({bgr(c5), bgr(c4), bgr(c3), bgr(c2), bgr(c1)})});
        cases.push_back({"24 bits, row of five", BuildBmp(r), {{c5, c4, c3, c2, c1}, {c1, c2, c3, c4, c5}}, PixelFormat::Bits24});
    }
    // Long enough rows for the wide loops, with a tail of every length after them.
    for (int width : {18, 19, 33, 37}) {
        BmpRecipe r;
        r.width = width;
        r.height = -2;
        Rows expected(2);
        std::vector<Bytes> rows(2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) {
                const Color c{static_cast<std::uint8_t>(x * 7 + y), static_cast<std::uint8_t>(x * 3 + 100),
                              static_cast<std::uint8_t>(255 - x - 50 * y)};
                expected[static_cast<std::size_t>(y)].push_back(c);
                const Bytes b = bgr(c);
                rows[static_cast<std::size_t>(y)].insert(rows[static_cast<std::size_t>(y)].end(), b.begin(), b.end());
            }
        r.pixels = PaddedRows(rows);
        cases.push_back({"24 bits, " + std::to_string(width) + " wide", BuildBmp(r), expected, PixelFormat::Bits24});
    }
    cases.push_back({"24 bits, top-down", rgb24(40, -2), {{c1, c2}, {c3, c4}}, PixelFormat::Bits24});
    cases.push_back({"24 bits, OS/2 core header", rgb24(12, 2), {{c3, c4}, {c1, c2}}, PixelFormat::Bits24});
    cases.push_back({"24 bits, 64-byte header", rgb24(64, 2), {{c3, c4}, {c1, c2}}, PixelFormat::Bits24});
    // Masks in the header mean nothing without BI_BITFIELDS.
    cases.push_back({"24 bits, V5 header", rgb24(124, 2, {0xFF, 0, 0, 0}), {{c3, c4}, {c1, c2}}, PixelFormat::Bits24});
    {
        BmpRecipe r;
        r.height = 2;
        r.pixels = join({bgr(c1), {0}, bgr(c2)});  // the last row's padding is missing
        cases.push_back({"24 bits, last row unpadded", BuildBmp(r), {{c2}, {c1}}, PixelFormat::Bits24});
    }
    {
        BmpRecipe r;
        r.bitCount = 32;
        r.width = 2;
        r.pixels = {3, 2, 1, 0xFF, 6, 5, 4, 0x80};
        cases.push_back({"32 bits, fourth byte ignored", BuildBmp(r), {{c1, c2}}, PixelFormat::Bits32});
    }
    {
        BmpRecipe r;
        r.bitCount = 16;
        r.width = 2;
        r.pixels = LeWriter().U16(0x7C10).U16(0x8000 | 0x03E0).bytes;  // the top bit is unused
        cases.push_back({"16 bits, plain is 5-5-5", BuildBmp(r), {{{255, 0, 132}, kGreen}}, PixelFormat::Bits16});
    }
    cases.push_back({"16 bits, 5-6-5 after a 40-byte header",
                     fields(40, 16, {0xF800, 0x07E0, 0x001F}, 16 << 11 | 32 << 5 | 1), {{{132, 130, 8}}}, PixelFormat::Bits16});
    cases.push_back({"16 bits, 4-4-4 with alpha in a V4 header",
                     fields(108, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0xFA5C), {{{0xAA, 0x55, 0xCC}}}, PixelFormat::Bits16});
    // 0xB7 = 101 10 111: red 101 -> 10110110, green 10 -> 10101010, no blue.
    cases.push_back({"16 bits, 3- and 2-bit fields and a zero mask",
                     fields(40, 16, {0xE0, 0x18, 0}, 0xB7), {{{0xB6, 0xAA, 0}}}, PixelFormat::Bits16});
    cases.push_back({"32 bits, 10-bit fields in a V3 header",
                     fields(56, 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 0xC0000000 | 0x3FFu << 20 | 0x200 << 10 | 1),
                     {{{255, 128, 0}}}, PixelFormat::Bits32});
    cases.push_back({"32 bits, alpha mask in a V5 header",
                     fields(124, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0x80112233), {{{0x11, 0x22, 0x33}}}, PixelFormat::Bits32});
    cases.push_back({"32 bits, red in the low byte in a V2 header",
                     fields(52, 32, {0xFF, 0xFF00, 0xFF0000}, 0xEE332211), {{{0x11, 0x22, 0x33}}}, PixelFormat::Bits32});

    for (const AcceptedCase& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TBitmap picture = Decode(c.file);
            EXPECT_TRUE(PicturesEqual(MakePicture(c.expected), picture));
            EXPECT_TRUE(TopBytesClear(picture));
            EXPECT_EQ(picture.Format(), c.format);
        } catch (const PlatformError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

TEST(BmpReader, RefusesEveryOtherFile)
{
    BmpRecipe valid;
    valid.width = 2;
    valid.height = 2;
    valid.pixels = PaddedRows({Bytes(6, 1), Bytes(6, 2)});
    ASSERT_NO_THROW(Decode(BuildBmp(valid)));

    auto with = [&](auto change) {
        BmpRecipe r = valid;
        change(r);
        return BuildBmp(r);
    };
    auto patched = [&](std::size_t at, std::uint32_t value, int bytes = 4) {
        Bytes b = BuildBmp(valid);
        for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    const Bytes good = BuildBmp(valid);
    BmpRecipe v5Recipe;
    v5Recipe.headerBytes = 124;
    const Bytes v5 = BuildBmp(v5Recipe);

    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"file header only", Bytes(good.begin(), good.begin() + 14)},
        {"wrong magic", patched(0, 'B' | 'A' << 8, 2)},
        {"16-byte header", patched(14, 16)},
        {"39-byte header", patched(14, 39)},
        {"header past the end", patched(14, 0xFFFFFFF0)},
        {"V5 header cut short", Bytes(v5.begin(), v5.begin() + 100)},
        {"no planes", with([](BmpRecipe& r) { r.planes = 0; })},
        {"two planes", with([](BmpRecipe& r) { r.planes = 2; })},
        {"0 bits", with([](BmpRecipe& r) { r.bitCount = 0; })},
        {"2 bits", with([](BmpRecipe& r) { r.bitCount = 2; })},
        {"48 bits", with([](BmpRecipe& r) { r.bitCount = 48; })},
        {"JPEG inside", with([](BmpRecipe& r) { r.compression = 4; })},
        {"PNG inside", with([](BmpRecipe& r) { r.compression = 5; })},
        {"alpha bit fields", with([](BmpRecipe& r) { r.compression = 6; r.bitCount = 32; r.masks = {0xFF0000, 0xFF00, 0xFF, 0}; })},
        {"CMYK", with([](BmpRecipe& r) { r.compression = 11; })},
        {"RLE8 at 4 bits", with([](BmpRecipe& r) { r.compression = 1; r.bitCount = 4; })},
        {"RLE4 at 8 bits", with([](BmpRecipe& r) { r.compression = 2; r.bitCount = 8; })},
        {"RLE8 at 24 bits", with([](BmpRecipe& r) { r.compression = 1; })},
        {"bit fields at 24 bits", with([](BmpRecipe& r) { r.compression = 3; r.masks = {0xFF0000, 0xFF00, 0xFF}; })},
        {"bit fields at 8 bits", with([](BmpRecipe& r) { r.compression = 3; r.bitCount = 8; r.masks = {0xE0, 0x1C, 3}; })},
        {"zero width", with([](BmpRecipe& r) { r.width = 0; })},
        {"negative width", with([](BmpRecipe& r) { r.width = -2; })},
        {"zero height", with([](BmpRecipe& r) { r.height = 0; })},
        {"lowest height", with([](BmpRecipe& r) { r.height = INT32_MIN; })},
        {"OS/2 zero height", with([](BmpRecipe& r) { r.headerBytes = 12; r.height = 0; })},
        {"top-down RLE8", with([](BmpRecipe& r) { r.compression = 1; r.bitCount = 8; r.height = -2; })},
        {"top-down RLE4", with([](BmpRecipe& r) { r.compression = 2; r.bitCount = 4; r.height = -2; })},
        {"non-contiguous mask", with([](BmpRecipe& r) { r.compression = 3; r.bitCount = 16; r.masks = {0xF00F, 0x0F0, 0}; })},
        {"16-bit mask past the pixel", with([](BmpRecipe& r) { r.compression = 3; r.bitCount = 16; r.masks = {0x1F0000, 0x7E0, 0x1F}; })},
        {"masks cut off", with([](BmpRecipe& r) { r.compression = 3; r.bitCount = 32; r.masks = {0xFF0000}; r.pixels.clear(); })},
        {"pixel offset past the end", with([](BmpRecipe& r) { r.pixelOffset = 14 + 40 + 17; })},
        {"pixel offset inside the header", with([](BmpRecipe& r) { r.pixelOffset = 40; })},
        {"rows one byte short", Bytes(good.begin(), good.end() - 3)},
        {"over the pixel limit", with([](BmpRecipe& r) { r.width = 1 << 15; r.height = 1 << 15; })},
        {"RLE8 over the pixel limit", with([](BmpRecipe& r) { r.compression = 1; r.bitCount = 8; r.width = 1 << 16; r.height = 1 << 14; })},
        // The image size field says how much run-length data there is.
        {"RLE8 data shorter than its size field", with([](BmpRecipe& r) {
             r.compression = 1; r.bitCount = 8; r.pixels = {1, 0, 0, 1}; r.sizeImage = 6; })},
        {"RLE4 data shorter than its size field", with([](BmpRecipe& r) {
             r.compression = 2; r.bitCount = 4; r.pixels = {1, 0, 0, 1}; r.sizeImage = 0xFFFFFFFF; })},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(RefusalOf(bytes), kInvalidBitmapMessage) << name;
}

// Decodes in a child process whose address space may grow by 64 MiB at most:
// a reader that made the claimed picture before checking the file would fail
// there with bad_alloc instead of refusing the file.
std::string RefusalWithLittleMemory(const Bytes& bytes)
{
    const pid_t child = ::fork();
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(3);
        try {
            Decode(bytes);
            ::_exit(2);
        } catch (const PlatformError& e) {
            ::_exit(std::string(e.what()) == kInvalidBitmapMessage ? 0 : 1);
        } catch (...) {
            ::_exit(1);
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return "could not run the child";
    if (!WIFEXITED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 0: return kInvalidBitmapMessage;
    case 1: return "another error";
    case 2: return "accepted";
    default: return "could not limit memory";
    }
}

TEST(BmpReader, RefusesAbsurdSizesBeforeMakingThePicture)
{
    auto header = [](std::int32_t width, std::int32_t height, std::uint16_t bitCount, std::size_t fileBytes) {
        BmpRecipe r;
        r.width = width;
        r.height = height;
        r.bitCount = bitCount;
        r.pixels = Bytes(fileBytes - 54, 0x55);
        return BuildBmp(r);
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"2^30 x 2^30", header(1 << 30, 1 << 30, 24, 100)},
        {"60000 x 60000 in 100 bytes", header(60000, 60000, 24, 100)},
        // Under the pixel limit (1.6 GB of pixels), but the file holds two rows.
        {"20000 x 20000 in two rows", header(20000, 20000, 24, 54 + 2 * 60000)},
        {"top-down 20000 x 20000", header(20000, -20000, 32, 100)},
        {"1-bit 2^28 wide, 2 high, one row", header(1 << 28, 2, 1, 54 + (1 << 25))},
    };
    for (const auto& [name, bytes] : cases) EXPECT_EQ(RefusalWithLittleMemory(bytes), kInvalidBitmapMessage) << name;
}

// A run-length picture: palette index 0 is not black, so that pixels the
// data skips can be told from pixels never made.
struct RunLengthCase {
    const char* name;
    int bitCount;
    int width;
    int height;
    Bytes data;
    std::vector<std::vector<int>> expected;  // palette indices, top row first
};

TEST(BmpReader, DecodesRunLengthData)
{
    const std::vector<Color> palette = {{9, 9, 9}, kRed, kGreen, kBlue, {40, 40, 40}, {50, 50, 50}};
    const RunLengthCase cases[] = {
        {"runs, end of line, end of picture", 8, 4, 3, {3, 1, 0, 0, 2, 2, 0, 0, 4, 3, 0, 1},
         {{3, 3, 3, 3}, {2, 2, 0, 0}, {1, 1, 1, 0}}},
        {"delta moves right and up", 8, 4, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1},
         {{0, 0, 0, 0}, {0, 0, 0, 2}, {1, 0, 0, 0}}},
        {"absolute run padded to 16 bits", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 1, 0, 1}, {{1, 2, 3, 1}}},
        {"runs past the right edge are dropped", 8, 4, 3,
         {6, 1, 0, 0, 1, 2, 0, 0, 0, 5, 1, 2, 3, 1, 2, 0, 0, 1},
         {{1, 2, 3, 1}, {2, 0, 0, 0}, {1, 1, 1, 1}}},
        {"lines above the top are dropped", 8, 1, 3, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0, 4, 1, 0, 1},
         {{3}, {2}, {1}}},
        {"delta above the top ends the picture", 8, 4, 2, {1, 3, 0, 2, 0, 5, 1, 1},
         {{0, 0, 0, 0}, {3, 0, 0, 0}}},
        {"data ending early", 8, 4, 2, {2, 1, 0, 0, 1}, {{0, 0, 0, 0}, {1, 1, 0, 0}}},
        // An absolute run longer than the data left ends the data: none of it is drawn.
        {"absolute run cut off", 8, 4, 1, {1, 3, 0, 4, 1, 2}, {{3, 0, 0, 0}}},
        {"4 bits, absolute run cut off", 4, 4, 1, {0, 4, 0x12}, {{0, 0, 0, 0}}},
        {"absolute run without its padding", 8, 4, 1, {0, 3, 1, 2, 3}, {{1, 2, 3, 0}}},
        {"no data at all", 8, 2, 1, {}, {{0, 0}}},
        {"index past the colour table", 8, 2, 1, {1, 200, 1, 1, 0, 1}, {{-1, 1}}},
        {"4 bits, runs alternate nibbles", 4, 5, 2, {5, 0x12, 0, 0, 3, 0x30, 0, 1},
         {{3, 0, 3, 0, 0}, {1, 2, 1, 2, 1}}},
        {"4 bits, absolute runs padded", 4, 7, 2,
         {0, 3, 0x12, 0x30, 2, 0x44, 0, 0, 0, 5, 0x12, 0x31, 0x20, 0, 2, 0x55, 0, 1},
         {{1, 2, 3, 1, 2, 5, 5}, {1, 2, 3, 4, 4, 0, 0}}},
    };
    for (const RunLengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpRecipe r;
        r.bitCount = static_cast<std::uint16_t>(c.bitCount);
        r.compression = c.bitCount == 8 ? 1 : 2;
        r.width = c.width;
        r.height = c.height;
        r.colorsUsed = static_cast<std::uint32_t>(palette.size());
        r.palette = palette;
        r.pixels = c.data;
        Rows expected;
        for (const auto& row : c.expected) {
            expected.emplace_back();
            for (int i : row) expected.back().push_back(i < 0 ? kBlack : palette[static_cast<std::size_t>(i)]);
        }
        try {
            const TBitmap picture = Decode(BuildBmp(r));
            EXPECT_TRUE(PicturesEqual(MakePicture(expected), picture));
            EXPECT_EQ(picture.Format(), c.bitCount == 8 ? PixelFormat::Bits8 : PixelFormat::Bits4);
        } catch (const PlatformError& e) {
            ADD_FAILURE() << "refused: " << e.what();
        }
    }
}

std::string DataPath(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// A binary PPM as ImageMagick writes it ("P6 w h 255" then RGB bytes).
TBitmap ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    TBitmap picture;
    if (!in || magic != "P6" || maxValue != 255) return picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char rgb[3];
            in.read(rgb, 3);
            picture.SetPixel(x, y, Color{static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                         static_cast<std::uint8_t>(rgb[2])});
        }
    return picture;
}

// Files written by ImageMagick's convert, each beside ImageMagick's own
// reading of it as a PPM (see tests/data/bmp/README.md).
TEST(BmpReader, AgreesWithImageMagickOnItsFiles)
{
    const std::pair<const char*, PixelFormat> files[] = {
        {"mono", PixelFormat::Bits1},     {"pal4", PixelFormat::Bits4},    {"pal8", PixelFormat::Bits8},
        {"rle8", PixelFormat::Bits8},     {"rgb555", PixelFormat::Bits16}, {"rgb565", PixelFormat::Bits16},
        {"rgb24", PixelFormat::Bits24},   {"os2", PixelFormat::Bits24},    {"argb32", PixelFormat::Bits32},
    };
    for (const auto& [name, format] : files) {
        SCOPED_TRACE(name);
        try {
            const TBitmap picture = ReadBmpFile(DataPath("bmp/" + std::string(name) + ".bmp"));
            const TBitmap expected = ReadPpm(DataPath("bmp/" + std::string(name) + ".ppm"));
            ASSERT_FALSE(expected.Empty()) << "reference PPM missing or unreadable";
            EXPECT_TRUE(PicturesEqual(expected, picture));
            EXPECT_TRUE(TopBytesClear(picture));
            EXPECT_EQ(picture.Format(), format);
        } catch (const PlatformError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(BmpReader, RefusesKnownBadFiles)
{
    for (const char* name : {"bmp_truncated_rows.bmp", "bmp_jpeg_inside.bmp", "bmp_huge_header.bmp",
                             "bmp_header_past_end.bmp"}) {
        const std::string path = DataPath("bad/" + std::string(name));
        ASSERT_EQ(::access(path.c_str(), R_OK), 0) << path;
        try {
            ReadBmpFile(path);
            ADD_FAILURE() << name << ": accepted";
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), kInvalidBitmapMessage) << name;
        }
    }
}

TEST(BmpReader, UnreadableFileGivesTheOpenError)
{
    const std::string path = DataPath("bmp/missing.bmp");
    try {
        ReadBmpFile(path);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". No such file or directory");
    }
}

}  // namespace
}  // namespace zorvel
