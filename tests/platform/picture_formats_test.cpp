// The one table every choice of picture reader is made from.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/PictureFormats.h"

namespace zorvel {
namespace {

PictureKind KindOf(const PictureFormat* format) { return format ? format->kind : PictureKind::None; }

TEST(PictureFormats, ExtensionsWithAndWithoutLetterCase)
{
    struct Case {
        const char* extension;
        PictureKind anyCase;
        PictureKind exactCase;
    } const cases[] = {
        {".bmp", PictureKind::Bitmap, PictureKind::Bitmap},  {".BMP", PictureKind::Bitmap, PictureKind::None},
        {".jpg", PictureKind::Jpeg, PictureKind::Jpeg},      {".JPEG", PictureKind::Jpeg, PictureKind::None},
        {".Jpg", PictureKind::Jpeg, PictureKind::None},      {".ico", PictureKind::Icon, PictureKind::Icon},
        {".WMF", PictureKind::Metafile, PictureKind::None},  {".emf", PictureKind::Metafile, PictureKind::Metafile},
        {".png", PictureKind::None, PictureKind::None},      {"", PictureKind::None, PictureKind::None},
        {".", PictureKind::None, PictureKind::None},         {"jpg", PictureKind::None, PictureKind::None},
        {".jpgx", PictureKind::None, PictureKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(KindOf(FormatOfExtension(c.extension)), c.anyCase);
        EXPECT_EQ(KindOf(FormatOfExactExtension(c.extension)), c.exactCase);
    }
}

TEST(PictureFormats, StereoSourcesByContent)
{
    struct Case {
        std::string bytes;
        PictureKind kind;
    } const cases[] = {
        {"\xFF\xD8\xFF\xE0", PictureKind::Jpeg}, {"\xFF\xD8", PictureKind::Jpeg},  {"BM\x10", PictureKind::Bitmap},
        {"\xFF", PictureKind::Bitmap},           {"", PictureKind::Bitmap},         {"GIF89a", PictureKind::Bitmap},
        {std::string("\0\0\1\0", 4), PictureKind::Bitmap},  // an icon is no stereo source: the bitmap reader refuses it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(StereoSourceFormatOfContent(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()).kind,
                  c.kind);
    }
}

}  // namespace
}  // namespace zorvel
