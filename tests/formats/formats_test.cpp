// The format table: every PNG and TIFF fixture against the pixels it holds,
// files no reader takes, and every written format read back.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include "FormatsTestSupport.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "formats/PictureFormats.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/PngTiffBuilders.h"
#include "support/ReferenceTools.h"

namespace zorvel::testing {
namespace {

using formats::OutputFormatNamed;

// Runs the action and gives the text of the PlatformError it throws, or "(no error)" when it
// returns normally; tests compare against that text, and an exception of any other type is not
// caught here and reaches gtest.
std::string ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

// One test per fixture file: each picture beside the PPM of its pixels
// (tests/data/make_png_tiff.py writes both).
std::vector<std::string> Fixtures()
{
    std::vector<std::string> names;
    for (const char* folder : {"png", "tiff"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORVEL_TEST_DATA) + "/" + folder))
            if (entry.path().extension() != ".ppm") names.push_back(std::string(folder) + "/" + entry.path().filename().string());
    // directory_iterator gives no particular order, so sorting keeps the order and names of the
    // generated tests the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Each instance gets one relative fixture path, such as "png/rgb8.png", as its parameter.
class FixtureFile : public ::testing::TestWithParam<std::string> {};

TEST_P(FixtureFile, ReadsThePixelsItHolds)
{
    const std::string path = std::string(ZORVEL_TEST_DATA) + "/" + GetParam();
    // The expected pixels sit beside the picture under the same stem, so "png/rgb8.png" is checked
    // against "png/rgb8.ppm".
    const TBitmap expected = ReadPpm(std::filesystem::path(path).replace_extension(".ppm").string());
    EXPECT_TRUE(PicturesEqual(expected, Decode(FileContents(path))));
}

// gtest takes only letters, digits and underscores in parameter names, so every other character
// becomes '_': "png/rgb8.png" names its test "png_rgb8_png".
INSTANTIATE_TEST_SUITE_P(PngAndTiff, FixtureFile, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Interlaced PNGs are read top down through a reader for each pass: every
// shape, including those whose first columns or rows leave passes empty,
// gives the pixels written.
TEST(PngReading, InterlacedPicturesOfEveryShapeGiveTheirPixels)
{
    // A width or height of 1 leaves empty those Adam7 passes whose first column or row is 1, 2 or
    // 4; 8 x 8 is one full Adam7 tile, and 13 x 21 and 67 x 33 end part way into a tile.
    const std::pair<int, int> shapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {5, 5}, {8, 8}, {13, 21}, {67, 33}};
    for (const auto& [width, height] : shapes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        // The seed is drawn from the shape, so each shape gets different noise.
        const TBitmap picture = Noise(width, height, static_cast<std::uint32_t>(width * 131 + height));
        auto rows = formats::OpenPictureRows(Shared(RgbPng(picture, true)));
        // Rows asked for a few at a time, as the bands do.
        TBitmap read;
        read.SetSize(width, height);
        // Bands of three rows with a shorter last band: a height of 13 gives bands at rows 0, 3, 6
        // and 9, then one row at 12.
        for (int y = 0; y < height; y += 3) {
            std::uint32_t* band[3];
            const int count = std::min(3, height - y);
            // The reader writes straight into the rows of `read`, through pointers collected for
            // this band only.
            for (int i = 0; i < count; ++i) band[i] = read.MutableRow(y + i);
            rows->ReadRows(band, count);
        }
        EXPECT_TRUE(PicturesEqual(picture, read));
    }
}

// libpng decodes whole rows, two for each reader: rows that would take
// more than 256 MiB are refused when the file is opened, counting a reader
// for each pass that holds pixels.
TEST(PngReading, RowsTooWideToDecodeAreRefused)
{
    struct Case {
        std::uint32_t width, height;
        bool interlaced;
        const char* error;  // nullptr: opened
    };
    // A height of 1 leaves rows for four Adam7 passes (those starting at row 0), while a height of
    // 8 gives rows to all seven passes, so the same width is counted against more readers and is
    // refused.
    const Case cases[] = {
        {30'000'000, 1, false, nullptr},
        {40'000'000, 1, false, "PNG picture too wide: 40000000 pixels a row need more than 256 MiB to decode"},
        {5'000'000, 1, true, nullptr},  // four passes hold pixels of the one row
        {5'000'000, 8, true,
         "PNG picture too wide: 5000000 pixels a row, interlaced, need more than 256 MiB to decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Only 1000 bytes of compressed zeros follow the header, far less than such rows hold, so
        // any refusal has to come from the header alone.
        const auto bytes = PngWithData(c.width, c.height, 2, c.interlaced, ZlibOfZeros(1000));
        // The file is only opened; no row is asked for, so an error here comes from the check done
        // at opening.
        const std::string error = ErrorOf([&] { formats::OpenPictureRows(Shared(bytes)); });
        EXPECT_EQ(error, c.error ? c.error : "(no error)");
    }
}

// A pass cut short fails with libpng's reason when its rows are reached,
// and again on every later call.
TEST(PngReading, AnInterlacedPictureCutShortFails)
{
    std::vector<std::uint8_t> bytes = RgbPng(Noise(40, 40, 3), true);
    // The zlib stream of the picture's interlaced rows, of which only the first half is kept
    // below, so the data ends part way through the passes.
    const std::vector<std::uint8_t> data = ZlibOf(PngRows(Noise(40, 40, 3), true));
    bytes = PngWithData(40, 40, 2, true, std::vector<std::uint8_t>(data.begin(), data.begin() + data.size() / 2));
    auto rows = formats::OpenPictureRows(Shared(bytes));
    const std::string error = ErrorOf([&] {
        TBitmap read;
        read.SetSize(40, 40);
        // Rows are asked for one at a time until the reader reaches the missing data and throws.
        for (int y = 0; y < 40; ++y) {
            std::uint32_t* row = read.MutableRow(y);
            rows->ReadRows(&row, 1);
        }
    });
    // rfind with position 0 only matches at the start, so this checks that the error begins with
    // the prefix.
    EXPECT_EQ(error.rfind("PNG error: ", 0), 0u) << error;
    std::vector<std::uint32_t> row(40);
    std::uint32_t* out = row.data();
    // After the first failure, a further call must throw again rather than hand back rows.
    EXPECT_THROW(rows->ReadRows(&out, 1), PlatformError);
}

// A TIFF written with libtiff: random samples, a colour map for palettes.
struct TiffKind {
    const char* name;
    std::uint16_t photometric, bits, samples, planar, compression;
    std::uint32_t width, height;
    std::uint32_t rowsPerStrip;  // 0: one strip
    std::uint32_t tile;          // square tiles of this side, 0: strips
};

// Writes a TIFF of the given kind with libtiff, fills every strip or tile with pseudo-random
// bytes, closes it and returns the file's bytes.
std::vector<std::uint8_t> WriteTiffKind(const TiffKind& kind, const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kind.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kind.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, kind.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.compression);
    // Deflate-compressed kinds are written at zlib's level 1, the fastest.
    if (kind.compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
    std::vector<std::uint16_t> map[3];
    // Palettes get 1 << bits entries for each of red, green and blue; each entry is an 8-bit value
    // times 257 to fill libtiff's 16-bit range, e.g. c = 0, i = 1 gives 37 * 257 = 9509, and 255
    // gives 65535.
    if (kind.photometric == PHOTOMETRIC_PALETTE) {
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 1 << kind.bits; ++i) map[c].push_back(static_cast<std::uint16_t>((i * (37 + 50 * c) + 11 * c) % 256 * 257));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (kind.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kind.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kind.tile);
    } else {
        // A rowsPerStrip of 0 puts the whole height in a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kind.rowsPerStrip ? kind.rowsPerStrip : kind.height);
    }
    // A fixed seed carried across all blocks, so every run writes the same samples; each byte is
    // the low eight bits of the state shifted right by 23.
    std::uint32_t seed = 12345;
    const auto fill = [&](std::vector<std::uint8_t>& block) {
        for (std::uint8_t& b : block) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
    };
    const bool tiled = kind.tile != 0;
    const std::uint32_t blocks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // The buffer holds a full strip or tile; shorter strips use only its first `size` bytes.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    for (std::uint32_t i = 0; i < blocks; ++i) {
        fill(block);
        // Tiles are always written at full size, while a strip is sized for the rows it holds,
        // min(height - i * rows per strip, rows per strip): for bilevel_strips, 29 rows in strips
        // of 7, strip 4 holds 29 - 28 = 1 row.
        const tmsize_t size = tiled ? static_cast<tmsize_t>(block.size()) : TIFFVStripSize(tif, std::min(kind.height - (i % TIFFNumberOfStrips(tif)) * (kind.rowsPerStrip ? kind.rowsPerStrip : kind.height), kind.rowsPerStrip ? kind.rowsPerStrip : kind.height));
        // libtiff's write calls return -1 on failure, so a negative result fails the test.
        EXPECT_GE(tiled ? TIFFWriteEncodedTile(tif, i, block.data(), size) : TIFFWriteEncodedStrip(tif, i, block.data(), size), 0);
    }
    TIFFClose(tif);
    return FileContents(path);
}

// libtiff's own whole-picture RGBA reader, top row first.
TBitmap LibtiffRgba(const std::string& path)
{
    // Reads the whole picture with libtiff's RGBA reader, to serve as the reference for our own
    // reader.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // The width times height product is taken in size_t so it cannot wrap at 32 bits.
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // ORIENTATION_TOPLEFT puts the top row first, as TBitmap rows are laid out; the final 1 makes
    // libtiff stop at the first error.
    EXPECT_EQ(TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1), 1);
    TIFFClose(tif);
    TBitmap picture;
    picture.SetSize(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = raster[std::size_t{y} * width + x];
            // Pixels are packed as red << 16 | green << 8 | blue, and libtiff's alpha is dropped.
            picture.MutableRow(static_cast<int>(y))[x] = TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p);
        }
    return picture;
}

// Every kind of TIFF, read a strip, a row or a row of tiles at a time, gives
// what libtiff's whole-picture reader gives. Strips of more than 16 MiB are
// read a row at a time; the others whole.
TEST(TiffReading, EveryKindGivesWhatLibtiffsWholeReaderGives)
{
    // Two of the large strips lie just past 16 MiB of samples: rgb8 holds 2400 * 2400 * 3 =
    // 17,280,000 bytes and gray8 holds 4100 * 4100 = 16,810,000, against 16,777,216.
    const TiffKind kinds[] = {
        {"bilevel_strips", PHOTOMETRIC_MINISBLACK, 1, 1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 37, 29, 7, 0},
        {"bilevel_large_strip", PHOTOMETRIC_MINISWHITE, 1, 1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2050, 2050, 0, 0},
        {"gray4_strips", PHOTOMETRIC_MINISBLACK, 4, 1, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 33, 20, 3, 0},
        {"palette4_strips", PHOTOMETRIC_PALETTE, 4, 1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 33, 20, 3, 0},
        {"palette8_large_strip", PHOTOMETRIC_PALETTE, 8, 1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2048, 2049, 0, 0},
        {"cmyk_strips", PHOTOMETRIC_SEPARATED, 8, 4, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 21, 13, 4, 0},
        {"rgb_planes", PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 19, 11, 5, 0},
        {"palette8_tiles", PHOTOMETRIC_PALETTE, 8, 1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 70, 50, 0, 16},
        {"bilevel_tiles", PHOTOMETRIC_MINISBLACK, 1, 1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 75, 40, 0, 32},
        {"rgb8_large_strip", PHOTOMETRIC_RGB, 8, 3, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 2400, 2400, 0, 0},
        {"gray8_large_strip", PHOTOMETRIC_MINISBLACK, 8, 1, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 4100, 4100, 0, 0},
    };
    TempFolder dir;
    for (const TiffKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // TempFolder's operator/ gives the path of a file inside it as a string.
        const std::string path = dir / (std::string(kind.name) + ".tif");
        const std::vector<std::uint8_t> bytes = WriteTiffKind(kind, path);
        // Our decoder, fed the same bytes, has to match libtiff's RGBA reading of the file
        // exactly.
        EXPECT_TRUE(PicturesEqual(LibtiffRgba(path), Decode(bytes)));
    }
}

// Headers that would have the reader take more than the file can hold or
// the bound allows fail when the file is opened, before any buffer is made.
TEST(TiffReading, DataPastTheEndAndHugeTilesAreRefusedAtOnce)
{
    const std::vector<std::uint8_t> some = ZlibOfZeros(1000);
    TiffShape past;
    past.width = past.height = 23170;
    // The strip claims 23170 * 23170 * 3 bytes while the file is given no data at all, so its end
    // lies past the file's end.
    past.dataBytes = std::uint64_t{23170} * 23170 * 3;
    EXPECT_EQ(ErrorOf([&] { formats::OpenPictureRows(Shared(TiffWithData(past, {}))); }),
              "TIFF error: the data of strip 0 lies past the end of the file");
    // `past` is reused as a tiled picture: 512-pixel tiles whose data starts at offset 100000,
    // beyond the 1000 bytes of compressed zeros that the file holds.
    past.tileWidth = past.tileHeight = 512;
    past.width = past.height = 512;
    past.dataBytes = 0;
    past.dataOffset = 100000;
    EXPECT_EQ(ErrorOf([&] { formats::OpenPictureRows(Shared(TiffWithData(past, some))); }),
              "TIFF error: the data of tile 0 lies past the end of the file");
    TiffShape tile;
    // A single 16384 x 16384 tile: one row of tiles already covers 16384 * 16384 pixels, which is
    // refused with the message below.
    tile.width = tile.height = tile.tileWidth = tile.tileHeight = 16384;
    EXPECT_EQ(ErrorOf([&] { formats::OpenPictureRows(Shared(TiffWithData(tile, some))); }),
              "TIFF tiles too large: tiles of 16384 x 16384 pixels in a picture 16384 wide need more than 512 MiB to "
              "decode");
    // A strip read a row at a time whose row alone would take too much.
    TiffShape wide;
    wide.width = 50'000'000;
    EXPECT_EQ(ErrorOf([&] { formats::OpenPictureRows(Shared(TiffWithData(wide, some))); }),
              "TIFF picture too wide: 50000000 pixels a row need more than 128 MiB to decode");
    // A 1-bit picture in one such tile takes 4 bytes a pixel through libtiff's RGBA reader.
    tile.bits = 1;
    // Only one bit a pixel on disk, yet the same refusal, since the size is counted at the RGBA
    // reader's four bytes a pixel.
    tile.samples = 1;
    tile.photometric = 1;
    EXPECT_EQ(ErrorOf([&] { formats::OpenPictureRows(Shared(TiffWithData(tile, some))); }),
              "TIFF tiles too large: tiles of 16384 x 16384 pixels in a picture 16384 wide need more than 512 MiB to "
              "decode");
}

TEST(InputFormats, FilesNoReaderTakesAreNamed)
{
    const std::string png = std::string(ZORVEL_TEST_DATA) + "/png/rgb8.png";
    std::vector<std::uint8_t> cut = FileContents(png);
    cut.resize(cut.size() - 20);  // inside the picture data
    std::vector<std::uint8_t> huge = FileContents(png);
    // In a PNG the eight-byte signature and the IHDR length and type come first, so byte 16 is the
    // top byte of the big-endian width; 0x40 there makes the width at least 2^30.
    huge[16] = 0x40;  // width 2^30 and more: refused before anything is allocated
    // The IHDR CRC covers the type and the 13 data bytes, 17 bytes from offset 12, and is stored
    // big-endian at bytes 29 to 32; recomputing it makes libpng reach the size check instead of
    // failing on a bad CRC.
    const auto crc = static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    } const cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, "unsupported picture format"},
        {"empty", {}, "empty file"},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "unsupported picture format: GIF"},
        {"WebP", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, "unsupported picture format: WebP"},
        {"bitmap header only", {'B', 'M', 0, 0}, "Bitmap image is not valid"},
        {"PNG cut short", cut, "PNG error: "},
        {"PNG too large", huge, "PNG picture too large: "},
        {"TIFF header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, "TIFF error: "},
    };
    // Each expected error is a prefix, so cases such as "PNG error: " accept whatever reason
    // libpng appends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { Decode(c.bytes); });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(OutputFormats, ChosenByExtensionInAnyCase)
{
    struct Case {
        const char* path;
        const char* format;  // nullptr: none
    } const cases[] = {
        {"a.bmp", "BMP"}, {"dir.png/a.PNG", "PNG"}, {"a.tif", "TIFF"}, {"a.Tiff", "TIFF"}, {"a.jpg", "JPEG"},
        {"a.JPEG", "JPEG"}, {"a.jps", "JPS"}, {"a.MPO", "MPO"}, {"a.gif", "GIF"}, {"a.webp", nullptr}, {"a", nullptr}, {"dir.png/a", nullptr}, {".png/", nullptr},
    };
    for (const Case& c : cases) {
        // Only the last path component's extension counts, in any case: "dir.png/a" and ".png/"
        // have none, and ".webp" is not a written format.
        const formats::OutputFormat* format = formats::OutputFormatOfPath(c.path);
        EXPECT_EQ(format ? std::string(format->name) : "none", c.format ? c.format : "none") << c.path;
    }
    // The list follows the formats' own order, not the alphabet, so reordering the format table
    // changes this text.
    EXPECT_EQ(formats::OutputExtensionList(), ".bmp, .png, .tif, .tiff, .jpg, .jpeg, .mpo, .jps, .gif");
}

// Lossless outputs give back exactly our pixels when PIL reads them, from
// bands written out of order by two threads, whatever the band size.
TEST(OutputFormats, LosslessFilesHoldExactlyThePicture)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    TempFolder dir;
    const TBitmap noise = Noise(53, 37, 5);
    const TBitmap smooth = Gradient(300, 41);
    formats::WriteOptions deflate;
    deflate.compress = true;
    struct Case {
        const char* name;
        const char* extension;
        formats::WriteOptions options;
    } const cases[] = {{"png", "png", {}}, {"tiff", "tif", {}}, {"tiff_deflate", "tiff", deflate}, {"bmp", "bmp", {}}};
    std::vector<std::string> paths, names;
    std::vector<const TBitmap*> written;
    // Four formats, two pictures and four band heights give 32 files; 37 equals the noise
    // picture's height, and 100 covers either picture in one band.
    for (const Case& c : cases)
        for (const TBitmap* picture : {&noise, &smooth})
            for (int bandRows : {1, 16, 37, 100}) {
                names.push_back(std::string(c.name) + ", " + std::to_string(picture->Width()) + " wide, bands of " +
                                std::to_string(bandRows));
                // Files are numbered by their index, so each case writes a file of its own and
                // paths[i], names[i] and written[i] stay aligned.
                paths.push_back(dir / (std::to_string(paths.size()) + "." + c.extension));
                written.push_back(picture);
                WriteInBands(*OutputFormatNamed(c.extension), paths.back(), *picture, bandRows, c.options);
                // Our own decoder is checked before PIL is asked, so these checks do not depend on
                // the reference tool.
                EXPECT_TRUE(PicturesEqual(*picture, Decode(FileContents(paths.back())))) << names.back();
            }
    // PIL reads every file in one call, giving pictures in the order of `paths`.
    const std::vector<TBitmap> read = ReadWithPil(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(PicturesEqual(*written[i], read[i])) << names[i] << ", by PIL";
    // The bitmap is today's file, byte for byte.
    WriteInBands(*OutputFormatNamed("bmp"), dir / "same.bmp", noise, 16);
    // The bitmap written in bands of 16 rows must equal EncodeBmp32 of the whole picture byte for
    // byte.
    EXPECT_EQ(FileContents(dir / "same.bmp"), EncodeBmp32(noise));
}

// PNG rows are filtered and deflated in steps of about 256 KiB and blocks of
// 64 KiB that need not meet rows or bands: sizes that put those seams
// everywhere, flat and striped pictures whose rows repeat, read back by
// libpng and by PIL.
TEST(OutputFormats, PngHoldsThePictureAtEverySize)
{
    TempFolder dir;
    TBitmap flat;
    flat.SetSize(500, 50);
    // One colour across every row, so each row repeats the one before and the picture should
    // deflate to very little.
    for (int y = 0; y < flat.Height(); ++y) std::fill_n(flat.MutableRow(y), flat.Width(), PackColor(Color{10, 200, 30}));
    TBitmap stripes = Gradient(700, 33);
    // Every third row of the gradient is overwritten with magenta, making rows that repeat at a
    // distance.
    for (int y = 0; y < stripes.Height(); y += 3) std::fill_n(stripes.MutableRow(y), stripes.Width(), 0xFF00FFu);
    struct Case {
        const char* name;
        TBitmap picture;
        int bandRows;
    } const cases[] = {
        {"one pixel", Noise(1, 1, 1), 16},
        {"one column", Noise(1, 70, 2), 16},
        {"one row", Gradient(3001, 1), 16},
        {"rows wider than a step", Noise(100003, 3, 3), 2},
        {"several rows a step, noise", Noise(30001, 21, 4), 16},
        {"several rows a step, smooth", Gradient(29999, 20), 7},
        {"one band of 50 flat rows", flat.Share(), 50},
        {"stripes", stripes.Share(), 16},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        paths.push_back(dir / (std::to_string(paths.size()) + ".png"));
        // Each case uses its own band height, so band edges fall at different rows than the step
        // and block edges.
        WriteInBands(*OutputFormatNamed("png"), paths.back(), c.picture, c.bandRows);
        EXPECT_TRUE(PicturesEqual(c.picture, Decode(FileContents(paths.back())))) << c.name;
    }
    // paths[6] is "one band of 50 flat rows", the seventh case; moving cases shifts this index.
    EXPECT_LT(std::filesystem::file_size(paths[6]), 500u) << "a flat picture compresses";
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    const std::vector<TBitmap> read = ReadWithPil(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_TRUE(PicturesEqual(cases[i].picture, read[i])) << cases[i].name << ", by PIL";
}

// The sampling factors of each component in a JPEG's frame header, and the
// component identifiers.
std::string Components(const std::vector<std::uint8_t>& jpeg)
{
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        // Only baseline (0xC0) and extended sequential (0xC1) frame headers are read; a
        // progressive file gives "no frame header".
        if (marker == 0xC0 || marker == 0xC1) {
            std::string out;
            // Byte at + 9 is the component count, after two length bytes, the precision and the
            // two-byte height and width; each component then takes three bytes: identifier,
            // sampling factors (horizontal in the high nibble, vertical in the low) and
            // quantization table.
            for (int c = 0; c < jpeg[at + 9]; ++c) {
                const std::uint8_t* p = &jpeg[at + 10 + 3 * static_cast<std::size_t>(c)];
                out += std::to_string(p[0]) + ":" + std::to_string(p[1] >> 4) + "x" + std::to_string(p[1] & 15) + " ";
            }
            return out;
        }
        at += 2 + length;
    }
    return "no frame header";
}

TEST(OutputFormats, JpegKeepsColourAtFullResolution)
{
    TempFolder dir;
    const TBitmap picture = Gradient(120, 45);
    formats::WriteOptions rgb;
    rgb.jpegRgb = true;
    formats::WriteOptions low;
    low.quality = 30;
    struct Case {
        const char* name;
        formats::WriteOptions options;
        std::string components;  // identifier:HxV
        double worstMean;        // mean absolute error per channel
    } const cases[] = {
        {"default", {}, "1:1x1 2:1x1 3:1x1 ", 1.0},
        {"RGB", rgb, "82:1x1 71:1x1 66:1x1 ", 1.0},  // 'R', 'G', 'B'
        {"quality 30", low, "1:1x1 2:1x1 3:1x1 ", 4.0},
    };
    std::size_t defaultSize = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path, overwriting the previous case's file.
        const std::string path = dir / "out.jpg";
        WriteInBands(*OutputFormatNamed("jpeg"), path, picture, 16, c.options);
        const std::vector<std::uint8_t> bytes = FileContents(path);
        EXPECT_EQ(Components(bytes), c.components);
        const TBitmap decoded = DecodeJpeg(bytes.data(), bytes.size());
        ASSERT_EQ(decoded.Width(), picture.Width());
        ASSERT_EQ(decoded.Height(), picture.Height());
        double error = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const Color a = picture.Pixel(x, y), b = decoded.Pixel(x, y);
                error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        // The summed error is divided by three channels times the pixel count, giving the mean
        // absolute error per channel.
        EXPECT_LT(error / (3.0 * picture.Width() * picture.Height()), c.worstMean);
        // "quality 30" compares its size against the default's, so the default case has to come
        // earlier in `cases`; otherwise defaultSize would still be 0.
        if (std::string(c.name) == "default") defaultSize = bytes.size();
        if (std::string(c.name) == "quality 30") {
            EXPECT_LT(bytes.size(), defaultSize);
        }
    }
}

// libjpeg takes at most 65500 pixels a side: a larger JPEG is refused before
// any row is made, a 65500 pixels wide one is written.
TEST(OutputFormats, JpegSidesPastLibjpegsLimitAreRefusedFirst)
{
    TempFolder dir;
    struct Case {
        int width;
        int height;
        bool written;
    } const cases[] = {{65501, 1, false}, {1, 65535, false}, {65500, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        bool produced = false;
        const std::string error = ErrorOf([&] {
            // The producer fills one row at a time, each a one-row band at row y.
            OutputFormatNamed("jpg")->write(dir / "wide.jpg", c.width, c.height, {}, [&](formats::RowSink& sink) {
                produced = true;
                TBitmap row;
                row.SetSize(c.width, 1);
                std::fill_n(row.MutableRow(0), c.width, 0x336699u);
                for (int y = 0; y < c.height; ++y) sink.PutRows(y, row);
            });
        });
        if (c.written) {
            EXPECT_EQ(error, "(no error)");
            const std::vector<std::uint8_t> bytes = FileContents(dir / "wide.jpg");
            EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size()).Width(), c.width);
        } else {
            EXPECT_NE(error.find("at most 65500 pixels"), std::string::npos) << error;
            // `produced` staying false shows the refusal came before the producer was called.
            EXPECT_FALSE(produced);
        }
    }
}

TEST(OutputFormats, FailedWritesKeepThePreviousFile)
{
    TempFolder dir;
    const TBitmap picture = Noise(20, 10, 9);
    formats::WriteOptions deflate;
    deflate.compress = true;
    formats::WriteOptions strips;
    strips.jpegStrips = true;
    for (const char* extension : {"png", "tif", "jpg", "bmp"})
        for (const formats::WriteOptions& options : {formats::WriteOptions{}, deflate, strips}) {
            SCOPED_TRACE(extension);
            const std::string path = dir / (std::string("keep.") + extension);
            // Each write below must fail and leave these three bytes in place.
            PutFile(path, {'o', 'l', 'd'});
            const formats::OutputFormat& format = *OutputFormatNamed(extension);
            // A row missing, then a band past the bottom, overlapping bands, then the producer's own failure.
            const std::string missing = ErrorOf([&] {
                // BandOf's third argument is a row count, as in the bands noted below, so rows 0
                // to 8 are given and row 9 never is.
                format.write(path, 20, 10, options, [&](formats::RowSink& sink) { sink.PutRows(0, BandOf(picture, 0, 9)); });
            });
            EXPECT_NE(missing, "(no error)");
            const std::string outside = ErrorOf([&] {
                format.write(path, 20, 10, options, [&](formats::RowSink& sink) {
                    sink.PutRows(0, picture);
                    // After the whole picture, a band of six rows from row 5 would reach row 10 of
                    // a ten-row picture.
                    sink.PutRows(5, BandOf(picture, 0, 6));
                });
            });
            EXPECT_NE(outside, "(no error)");
            // Bands that overlap: rows 0 to 4, then 3 to 9.
            const std::string overlap = ErrorOf([&] {
                format.write(path, 20, 10, options, [&](formats::RowSink& sink) {
                    sink.PutRows(0, BandOf(picture, 0, 5));
                    sink.PutRows(3, BandOf(picture, 3, 7));
                });
            });
            EXPECT_NE(overlap, "(no error)");
            // The producer's own PlatformError has to come out of write unchanged.
            EXPECT_THROW(format.write(path, 20, 10, options, [](formats::RowSink&) { throw PlatformError("decoder"); }),
                         PlatformError);
            EXPECT_EQ(FileContents(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
            // The folder must hold only the kept file, so a failed write leaves no other file
            // behind.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / ""), {}), 1) << "no temporary file left";
            // Removed so the next options start again from a freshly written "old" file.
            std::filesystem::remove(path);
        }
}

}  // namespace
}  // namespace zorvel::testing
