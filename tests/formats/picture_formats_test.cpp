// The one table every choice of picture reader and writer is made from.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/PictureFormats.h"

namespace zorvel {
namespace {

PictureKind KindOf(const PictureFormat* format) { return format ? format->kind : PictureKind::None; }

// The window loads by extension only its own formats, exactly as before;
// the pair sources and written results are the command line's.
TEST(PictureFormats, ExtensionsByUseWithAndWithoutLetterCase)
{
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kWindowLoads)), c.windowAnyCase);
        EXPECT_EQ(KindOf(FormatOfExactExtension(c.extension, kWindowLoads)), c.windowExactCase);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kPairSource)), c.pairSource);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension, kWritten)), c.written);
    }
    EXPECT_EQ(KindOf(FormatOfExtension(".mpo", kBothViews)), PictureKind::Mpo);
    EXPECT_EQ(KindOf(FormatOfExtension(".jpg", kBothViews)), PictureKind::None);
}

TEST(PictureFormats, ByContent)
{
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
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(KindOf(FormatOfContent(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
                  c.kind);
    }
}

}  // namespace
}  // namespace zorvel
