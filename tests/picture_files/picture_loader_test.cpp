#include "picture_files/PictureLoader.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/BmpReader.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/TempFolder.h"

namespace zorvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 2 x 1 bitmap file, 24 bits: a red pixel, then a blue one.
Bytes SmallBmp()
{
    Bytes b = {'B', 'M'};
    Put32(b, 14 + 40 + 8);
    Put32(b, 0);
    Put32(b, 14 + 40);
    Put32(b, 40);
    Put32(b, 2);
    Put32(b, 1);
    Put16(b, 1);
    Put16(b, 24);
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (std::uint8_t v : {0, 0, 255, 255, 0, 0, 0, 0}) b.push_back(v);
    return b;
}

// An icon file with one DIB image of the given depth; `rows` are the colour
// rows as stored (bottom row first), `mask` the AND mask rows (empty: none).
Bytes IconFile(int width, int height, unsigned bits, const Bytes& palette, const Bytes& rows, const Bytes& mask)
{
    Bytes dib;
    Put32(dib, 40);
    Put32(dib, static_cast<std::uint32_t>(width));
    Put32(dib, static_cast<std::uint32_t>(height * 2));
    Put16(dib, 1);
    Put16(dib, bits);
    for (int i = 0; i < 4; ++i) Put32(dib, 0);
    Put32(dib, static_cast<std::uint32_t>(palette.size() / 4));  // colours used
    Put32(dib, 0);
    dib.insert(dib.end(), palette.begin(), palette.end());
    dib.insert(dib.end(), rows.begin(), rows.end());
    dib.insert(dib.end(), mask.begin(), mask.end());

    Bytes b;
    Put16(b, 0);
    Put16(b, 1);
    Put16(b, 1);
    b.push_back(static_cast<std::uint8_t>(width));
    b.push_back(static_cast<std::uint8_t>(height));
    b.push_back(0);
    b.push_back(0);
    Put16(b, 1);
    Put16(b, bits);
    Put32(b, static_cast<std::uint32_t>(dib.size()));
    Put32(b, 6 + 16);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes EmfFile()
{
    Bytes b(88, 0);
    b[0] = 1;
    b[4] = 88;
    b[40] = ' ';
    b[41] = 'E';
    b[42] = 'M';
    b[43] = 'F';
    return b;
}

Bytes WmfFile()
{
    Bytes b;
    Put16(b, 1);
    Put16(b, 9);
    Put16(b, 0x300);
    for (int i = 0; i < 6; ++i) Put16(b, 0);
    return b;
}

class PictureLoaderTest : public ::testing::Test {
protected:

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::string ErrorOf(const std::string& path)
    {
        try {
            LoadPictureFile(path);
        } catch (const PlatformError& e) {
            return e.what();
        }
        return "(no error)";
    }

    testing::TempFolder scratch_{"zorvel-loader"};
    const std::string dir_ = scratch_.Path();
};

Bytes JpegFixture()
{
    std::ifstream in(std::string(ZORVEL_TEST_DATA) + "/jpeg/odd_17x13.jpg", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(PictureLoaderTest, ExtensionPicksTheReader)
{
    const Bytes jpeg = JpegFixture();
    const Bytes icon = IconFile(1, 1, 24, {}, {1, 2, 3, 0}, {});
    const struct {
        const char* name;
        Bytes bytes;
        PictureKind kind;  // None: an error is expected
        const char* error;
    } cases[] = {
        {"a.jpg", jpeg, PictureKind::Jpeg, ""},
        {"a.JPG", jpeg, PictureKind::Jpeg, ""},
        {"a.jpeg", jpeg, PictureKind::Jpeg, ""},
        {"a.JpEg", jpeg, PictureKind::Jpeg, ""},
        {"a.ico", icon, PictureKind::Icon, ""},
        {"a.emf", EmfFile(), PictureKind::Metafile, ""},
        {"a.wmf", WmfFile(), PictureKind::Metafile, ""},
        {"a.png", jpeg, PictureKind::None, "Unknown picture file extension (.png)"},
        {"a.GIF", jpeg, PictureKind::None, "Unknown picture file extension (.GIF)"},
        {"noextension", jpeg, PictureKind::None, "Unknown picture file extension ()"},
        {"dir.jpg/file", jpeg, PictureKind::None, "Unknown picture file extension ()"},
        // The reader is chosen by the name, not by the contents.
        {"jpeg.ico", jpeg, PictureKind::None, "Invalid icon image"},
        {"jpeg.emf", jpeg, PictureKind::None, "Metafile is not valid"},
        {"icon.jpg", icon, PictureKind::None, "JPEG error #53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        if (c.kind == PictureKind::None) {
            EXPECT_EQ(ErrorOf(path), c.error);
            continue;
        }
        const TPicture picture = LoadPictureFile(path);
        EXPECT_EQ(picture.kind, c.kind);
        if (c.kind == PictureKind::Jpeg) {
            EXPECT_EQ(picture.pixels.Width(), 17);
            EXPECT_EQ(picture.pixels.Height(), 13);
        }
        if (c.kind == PictureKind::Metafile) {
            EXPECT_TRUE(picture.pixels.Empty());
        }
    }
}

TEST_F(PictureLoaderTest, ReadErrorsPropagateUnchanged)
{
    for (const char* name : {"missing.bmp", "missing.jpg", "missing.ico", "missing.wmf"}) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(ErrorOf(path).rfind("Cannot open file \"" + path + "\"", 0), 0u) << ErrorOf(path);
    }
}

TEST_F(PictureLoaderTest, AsBitmapOnlyForBitmaps)
{
    TPicture picture;
    for (PictureKind kind : {PictureKind::None, PictureKind::Jpeg, PictureKind::Icon, PictureKind::Metafile}) {
        picture.kind = kind;
        try {
            AsBitmap(picture);
            ADD_FAILURE() << "no error for kind " << static_cast<int>(kind);
        } catch (const PlatformError& e) {
            EXPECT_STREQ(e.what(), "Invalid class typecast");
        }
    }
    picture.kind = PictureKind::Bitmap;
    picture.pixels = testing::FilledPicture(2, 2, Color{1, 2, 3});
    EXPECT_EQ(&AsBitmap(picture), &picture.pixels);
}

TEST_F(PictureLoaderTest, IconImagesAreDecoded)
{
    const Color white{255, 255, 255};
    const Bytes palette = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0};  // black, red, blue
    // Rows are padded to 4 bytes; the bottom row comes first.
    const struct {
        const char* name;
        Bytes file;
        PixelFormat format;
        std::vector<std::vector<Color>> pixels;
    } cases[] = {
        {"1 bit", IconFile(2, 2, 1, Bytes(palette.begin(), palette.begin() + 8), {0x40, 0, 0, 0, 0x80, 0, 0, 0}, {}),
         PixelFormat::Bits1, {{{255, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {255, 0, 0}}}},
        {"4 bits, masked", IconFile(2, 1, 4, palette, {0x12, 0, 0, 0}, {0x40, 0, 0, 0}), PixelFormat::Bits4,
         {{{255, 0, 0}, white}}},
        {"8 bits", IconFile(2, 1, 8, palette, {2, 1, 0, 0}, {}), PixelFormat::Bits8, {{{0, 0, 255}, {255, 0, 0}}}},
        {"24 bits", IconFile(1, 2, 24, {}, {10, 20, 30, 0, 40, 50, 60, 0}, {}), PixelFormat::Bits24,
         {{{60, 50, 40}}, {{30, 20, 10}}}},
        // Alpha is composited over white: black at alpha 128 gives 127 gray.
        {"32 bits with alpha", IconFile(2, 1, 32, {}, {0, 0, 0, 128, 10, 20, 30, 255}, {}), PixelFormat::Bits32,
         {{{127, 127, 127}, {30, 20, 10}}}},
        // Without any alpha the mask tells what is transparent.
        {"32 bits without alpha", IconFile(2, 1, 32, {}, {0, 0, 0, 0, 10, 20, 30, 0}, {0x80, 0, 0, 0}),
         PixelFormat::Bits32, {{white, {30, 20, 10}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPicture picture = LoadPictureFile(Write("icon.ico", c.file));
        EXPECT_EQ(picture.kind, PictureKind::Icon);
        EXPECT_EQ(picture.pixels.Format(), c.format);
        EXPECT_TRUE(testing::PicturesEqual(testing::MakePicture(c.pixels), picture.pixels));
    }
}

TEST_F(PictureLoaderTest, IconFilesTheReaderCannotDrawOrRefuses)
{
    Bytes png = IconFile(1, 1, 32, {}, {}, {});
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(6 + 16);
    png.insert(png.end(), signature.begin(), signature.end());
    Put32(png, 0);
    png[6 + 8] = static_cast<std::uint8_t>(png.size() - 22);
    const TPicture undrawn = LoadPictureFile(Write("png.ico", png));
    EXPECT_EQ(undrawn.kind, PictureKind::Icon);
    EXPECT_TRUE(undrawn.pixels.Empty());

    Bytes pastEnd = IconFile(1, 1, 24, {}, {1, 2, 3, 0}, {});
    pastEnd[6 + 12] = 200;  // image offset beyond the file
    Bytes shortRows = IconFile(4, 4, 24, {}, {1, 2, 3, 0}, {});
    Bytes noEntries = IconFile(1, 1, 24, {}, {1, 2, 3, 0}, {});
    noEntries[4] = 0;
    Bytes cursor = IconFile(1, 1, 24, {}, {1, 2, 3, 0}, {});
    cursor[2] = 2;
    for (const Bytes& bad : {pastEnd, shortRows, noEntries, cursor, Bytes{0, 0, 1}})
        EXPECT_EQ(ErrorOf(Write("bad.ico", bad)), "Invalid icon image");
}

TEST_F(PictureLoaderTest, BitmapsGoToTheBitmapReader)
{
    const TBitmap expected = testing::MakePicture({{{255, 0, 0}, {0, 0, 255}}});
    for (const char* name : {"a.bmp", "a.BMP", "a.Bmp", "a.b.bmp"}) {
        SCOPED_TRACE(name);
        const TPicture picture = LoadPictureFile(Write(name, SmallBmp()));
        EXPECT_EQ(picture.kind, PictureKind::Bitmap);
        EXPECT_TRUE(testing::PicturesEqual(expected, AsBitmap(picture)));
    }
    EXPECT_EQ(ErrorOf(Write("jpeg.bmp", JpegFixture())), kInvalidBitmapMessage);
}

}  // namespace
}  // namespace zorvel
