// The one table every choice of picture reader and writer is made from.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "formats/PictureFormats.h"
#include "platform/AsciiLower.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

using formats::FormatOfContent;
using formats::FormatOfExactExtension;
using formats::FormatOfExtension;
using formats::kBothViews;
using formats::kPairSource;
using formats::kWindowLoads;
using formats::kWritten;
using formats::PictureFormat;
using formats::PictureFormats;

PictureKind KindOf(const PictureFormat* format) { return format ? format->kind : PictureKind::None; }

// Joins a fixture name onto the ZORVEL_TEST_DATA folder set at build time; the content test
// asserts that every fixture's bytes are non-empty, so a wrong name fails there.
std::string DataPath(const std::string& name) { return std::string(ZORVEL_TEST_DATA) + "/" + name; }

// Copies each character as one byte. Callers that need zero bytes inside build the std::string
// with an explicit length, because a plain literal would end at its first zero.
std::vector<std::uint8_t> BytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// A file of each format told by content: fixtures from other programs where
// we read the format, first bytes made here where we only recognise it.
struct ContentFixture {
    // Printed in failure messages to tell fixtures apart.
    const char* name;
    std::vector<std::uint8_t> bytes;
    // For a kind X, the row of kind X must accept these bytes and every other row's check must
    // refuse them; None means every check must refuse them.
    PictureKind content;  // the row whose content check must take it, alone
    // Each fixture whose detected row has a bytes reader must have a path (asserted in the reader
    // test), so the generated headers may only stand for formats that are recognised but not read.
    std::string path;     // "" for the bytes made here
};

std::vector<ContentFixture> ContentFixtures()
{
    // Keeps both the bytes and the path of a data file, so the reader test can open the same file
    // from memory and from disk.
    const auto file = [](const char* name, PictureKind content) {
        return ContentFixture{name, FileContents(DataPath(name)), content, DataPath(name)};
    };
    // The generated entries hold only the leading bytes a check needs. The icon header expects
    // None because icons are told by extension only, and the text entry checks that arbitrary
    // bytes are refused by every check.
    return {
        file("bmp/rgb24.bmp", PictureKind::Bitmap),
        file("png/rgb8.png", PictureKind::Png),
        file("tiff/rgb8_strips.tif", PictureKind::Tiff),
        file("tiff/rgb16_strips_bigendian.tif", PictureKind::Tiff),
        file("jpeg/baseline_420.jpg", PictureKind::Jpeg),
        // The stereo containers are JPEGs by content.
        file("stereo/pair_le.mpo", PictureKind::Jpeg),
        file("stereo/sbs_left_first.jps", PictureKind::Jpeg),
        {"GIF", BytesOf(std::string("GIF89a\1\0\1\0\0\0\0", 13)), PictureKind::Gif, ""},
        {"WebP", BytesOf(std::string("RIFF\x1A\0\0\0WEBPVP8L", 16)), PictureKind::WebP, ""},
        {"HEIF", BytesOf(std::string("\0\0\0\x18" "ftypheic\0\0\0\0", 16)), PictureKind::Heif, ""},
        {"icon", BytesOf(std::string("\0\0\1\0\1\0\x10\x10", 8)), PictureKind::None, ""},
        {"text", BytesOf("hello, world"), PictureKind::None, ""},
    };
}

// Each content check takes its own format's files and refuses every other's;
// every row with a check has a file here.
TEST(FormatTable, EachContentCheckTakesItsOwnFilesOnly)
{
    // Built once, so every row's loop tests the same bytes without reading the files again.
    const std::vector<ContentFixture> fixtures = ContentFixtures();
    for (const PictureFormat& format : PictureFormats()) {
        // Rows without a content check are found by extension only and have nothing to test here.
        if (!format.content) continue;
        SCOPED_TRACE(std::string(format.name));
        // Counts this row's own fixtures; it must end above zero, so a new content check without a
        // matching fixture fails the test.
        int own = 0;
        for (const ContentFixture& fixture : fixtures) {
            ASSERT_FALSE(fixture.bytes.empty()) << fixture.name;
            // For example, pair_le.mpo is tagged Jpeg, so the Jpeg row's check must take it and
            // any other row's check must refuse it.
            const bool mine = fixture.content == format.kind;
            own += mine;
            EXPECT_EQ(format.content(fixture.bytes.data(), fixture.bytes.size()), mine) << fixture.name;
        }
        EXPECT_GT(own, 0) << "no file of the format here";
    }
    // Checks the combined lookup as well: FormatOfContent must return the fixture's own row, or
    // null for the None fixtures.
    for (const ContentFixture& fixture : fixtures)
        EXPECT_EQ(KindOf(FormatOfContent(fixture.bytes.data(), fixture.bytes.size())), fixture.content) << fixture.name;
}

// The rows are whole: what a use promises, the row has the function for;
// extensions are lower case, start with their dot, and each use finds one
// row for an extension.
TEST(FormatTable, RowsHoldTheFunctionsOfTheirUses)
{
    // A second row of an existing kind fails, because insert reports false for a duplicate.
    std::set<PictureKind> kinds;
    // Pairs of use bit and extension seen so far. An extension may appear in two rows only if
    // those rows share no use.
    std::set<std::pair<unsigned, std::string_view>> extensionsByUse;
    for (const PictureFormat& format : PictureFormats()) {
        SCOPED_TRACE(std::string(format.name));
        EXPECT_TRUE(kinds.insert(format.kind).second) << "a second row of the kind";
        // Each use bit and its function must come together: a bit without its function, or a
        // function without its bit, fails in either direction.
        EXPECT_EQ((format.uses & kWindowLoads) != 0, format.load != nullptr) << "window loader";
        EXPECT_EQ((format.uses & kWritten) != 0, format.write != nullptr) << "writer";
        EXPECT_EQ((format.uses & kBothViews) != 0, format.openViews != nullptr) << "both views";
        // Opening both views implies being a pair source, so kBothViews without kPairSource fails.
        EXPECT_TRUE(!(format.uses & kBothViews) || (format.uses & kPairSource)) << "both views, not a pair source";
        // A pair source of one view is read by its content.
        if ((format.uses & kPairSource) && !(format.uses & kBothViews)) {
            EXPECT_TRUE(format.content != nullptr);
            EXPECT_TRUE(format.openBytes != nullptr);
        }
        // A bytes reader is reached only through a content check, so openBytes without content
        // fails.
        EXPECT_TRUE(!format.openBytes || format.content) << "a reader no content check reaches";
        // openFile and facts each require openBytes in the same row.
        EXPECT_TRUE(!(format.openFile || format.facts) || format.openBytes) << "a file reader without a bytes reader";
        for (std::string_view extension : format.extensions) {
            // Empty entries are skipped rather than checked for a dot.
            if (extension.empty()) continue;
            EXPECT_EQ(extension[0], '.') << extension;
            // AsciiLower must leave the extension unchanged; ".Jpg" would become ".jpg" and fail.
            EXPECT_EQ(AsciiLower(std::string(extension)), extension) << extension;
            // Each use is checked on its own, so ".tif" in two rows that are both written would
            // fail, while the same extension in one window row and one written row passes.
            for (unsigned use : {kWindowLoads, kPairSource, kBothViews, kWritten})
                EXPECT_TRUE(!(format.uses & use) || extensionsByUse.insert({use, extension}).second)
                    << extension << " in two rows of one use";
        }
    }
}

// Each readable row opens its file from memory and by position alike, and
// its headers tell the size the rows have.
TEST(FormatTable, ReadersOpenTheirFilesFromBytesAndFromTheFile)
{
    // Only fixtures whose detected row has a bytes reader are read; the generated headers and the
    // text entry fall out at the null or openBytes check.
    for (const ContentFixture& fixture : ContentFixtures()) {
        const PictureFormat* format = FormatOfContent(fixture.bytes.data(), fixture.bytes.size());
        if (!format || !format->openBytes) continue;
        SCOPED_TRACE(fixture.name);
        // The file must exist on disk, because the same picture is also opened by path.
        ASSERT_FALSE(fixture.path.empty());
        // The picture decoded from memory is the reference that the three file-based reads are
        // compared with.
        const TBitmap fromBytes = Decode(fixture.bytes);
        const auto file = std::make_shared<const InputFile>(fixture.path);
        // Reads the rows from the shared file rather than from memory; the result must equal the
        // bytes decode pixel for pixel.
        const TBitmap fromFile = ReadAll(*formats::OpenPictureRows(file));
        EXPECT_TRUE(PicturesEqual(fromBytes, fromFile));
        // PictureOpenerOf gives a callable; each call opens a fresh reader, which ReadAll drains.
        const TBitmap opened = ReadAll(*formats::PictureOpenerOf(file, kJpegWorkingMemory)());
        EXPECT_TRUE(PicturesEqual(fromBytes, opened));
        // Header facts must report the decoded size without decoding, so width and height are
        // compared with the reference.
        const std::optional<formats::ReadingFacts> facts = formats::ReadingFactsOf(*file, kJpegWorkingMemory);
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->width, fromBytes.Width());
        EXPECT_EQ(facts->height, fromBytes.Height());
    }
}

// The window loads by extension only its own formats, exactly as before;
// the pair sources and written results are the command line's.
TEST(FormatTable, ExtensionsByUseWithAndWithoutLetterCase)
{
    // Columns are the expected kinds from window loads ignoring letter case, window loads matching
    // case exactly, pair sources and written results. For example, ".BMP" is found only by the
    // lookup ignoring case, ".gif" only as a written result, and "jpg" without a dot or ".jpgx" by
    // none.
    struct Case {
        const char* extension;
        PictureKind windowAnyCase;
        PictureKind windowExactCase;
        PictureKind pairSource;
        PictureKind written;
    } const cases[] = {
        {".bmp", PictureKind::Bitmap, PictureKind::Bitmap, PictureKind::Bitmap, PictureKind::Bitmap},
        {".BMP", PictureKind::Bitmap, PictureKind::None, PictureKind::Bitmap, PictureKind::Bitmap},
        {".jpg", PictureKind::Jpeg, PictureKind::Jpeg, PictureKind::Jpeg, PictureKind::Jpeg},
        {".JPEG", PictureKind::Jpeg, PictureKind::None, PictureKind::Jpeg, PictureKind::Jpeg},
        {".Jpg", PictureKind::Jpeg, PictureKind::None, PictureKind::Jpeg, PictureKind::Jpeg},
        {".ico", PictureKind::Icon, PictureKind::Icon, PictureKind::None, PictureKind::None},
        {".WMF", PictureKind::Metafile, PictureKind::None, PictureKind::None, PictureKind::None},
        {".emf", PictureKind::Metafile, PictureKind::Metafile, PictureKind::None, PictureKind::None},
        {".png", PictureKind::None, PictureKind::None, PictureKind::Png, PictureKind::Png},
        {".TIFF", PictureKind::None, PictureKind::None, PictureKind::Tiff, PictureKind::Tiff},
        {".tif", PictureKind::None, PictureKind::None, PictureKind::Tiff, PictureKind::Tiff},
        {".MPO", PictureKind::None, PictureKind::None, PictureKind::Mpo, PictureKind::Mpo},
        {".jps", PictureKind::None, PictureKind::None, PictureKind::Jps, PictureKind::Jps},
        {".gif", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::Gif},
        {".webp", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::None},
        {"", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::None},
        {".", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::None},
        {"jpg", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::None},
        {".jpgx", PictureKind::None, PictureKind::None, PictureKind::None, PictureKind::None},
    };
    // Each extension goes through all four lookups, so a case pins what every use finds for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kWindowLoads)), c.windowAnyCase);
        EXPECT_EQ(KindOf(FormatOfExactExtension(c.extension, kWindowLoads)), c.windowExactCase);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kPairSource)), c.pairSource);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kWritten)), c.written);
    }
    // Only the Mpo row opens both views: ".jpg" finds nothing here although the pair-source lookup
    // finds Jpeg for it.
    EXPECT_EQ(KindOf(FormatOfExtension(".mpo", kBothViews)), PictureKind::Mpo);
    EXPECT_EQ(KindOf(FormatOfExtension(".jpg", kBothViews)), PictureKind::None);
}

TEST(FormatTable, ByContent)
{
    // Cases pair a recognised prefix with a shorter or altered one that must be refused; for
    // example, two bytes are enough for JPEG but the first byte alone is not, and the TIFF header
    // with its bytes in the wrong order for "MM" gives None.
    struct Case {
        std::string bytes;
        PictureKind kind;
    } const cases[] = {
        {"\xFF\xD8\xFF\xE0", PictureKind::Jpeg},
        {"\xFF\xD8", PictureKind::Jpeg},
        {"\xFF", PictureKind::None},
        {"BM\x10", PictureKind::Bitmap},
        {"B", PictureKind::None},
        {"\x89PNG\r\n\x1A\n", PictureKind::Png},
        {"\x89PNG\r\n", PictureKind::None},
        {std::string("II\x2A\0", 4), PictureKind::Tiff},
        {std::string("MM\0\x2A", 4), PictureKind::Tiff},
        {std::string("MM\x2A\0", 4), PictureKind::None},
        {"GIF89a", PictureKind::Gif},
        {std::string("RIFF\1\0\0\0WEBPVP8 ", 16), PictureKind::WebP},
        {std::string("\0\0\0\x18" "ftypheic", 12), PictureKind::Heif},
        {std::string("\0\0\0\x18" "ftypisom", 12), PictureKind::None},
        {"", PictureKind::None},
        {std::string("\0\0\1\0", 4), PictureKind::None},  // an icon is told by its extension only
    };
    for (const Case& c : cases) {
        // PrintToString escapes zero and high bytes, so the trace shows which case failed.
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // std::string holds char, so its data is reinterpreted as bytes; the empty case passes
        // size 0 and must give None.
        EXPECT_EQ(KindOf(FormatOfContent(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
                  c.kind);
    }
}

}  // namespace
}  // namespace zorvel::testing
