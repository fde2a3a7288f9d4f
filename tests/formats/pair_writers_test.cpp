// The results that hold the views themselves: the layouts' rows, JPS, MPO,
// animated PNG and GIF, each read back by readers we did not write (PIL,
// libpng through our reader, exiftool) and by our own stereo reader.

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/FormatsTestSupport.h"
#include "formats/GifWriter.h"
#include "formats/JpegWriter.h"
#include "formats/PairLayouts.h"
#include "formats/PngWriter.h"
#include "formats/StereoFiles.h"
#include "formats/StereoWriters.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"
#include "support/TempFolder.h"

namespace zorvel::testing {
namespace {

using formats::OutputLayout;

// The mean absolute difference of the channels' means over blocks of 4 x 4
// pixels: dithering trades a pixel's error for its neighbours'.
double MeanBlockDifference(const TBitmap& a, const TBitmap& b)
{
    double sum = 0;
    int blocks = 0;
    for (int top = 0; top + 4 <= a.Height(); top += 4)
        for (int left = 0; left + 4 <= a.Width(); left += 4, ++blocks)
            for (int shift = 0; shift <= 16; shift += 8) {
                int difference = 0;
                for (int y = top; y < top + 4; ++y)
                    for (int x = left; x < left + 4; ++x)
                        difference += static_cast<int>((a.Row(y)[x] >> shift) & 0xFF) - static_cast<int>((b.Row(y)[x] >> shift) & 0xFF);
                sum += std::abs(difference) / 16.0;
            }
    return sum / (3.0 * blocks);
}

// The views one under the other, as the frames' writers take them.
TBitmap Stacked(const TBitmap& top, const TBitmap& bottom)
{
    TBitmap both;
    both.SetSize(top.Width(), top.Height() + bottom.Height());
    for (int y = 0; y < top.Height(); ++y) std::copy_n(top.Row(y), top.Width(), both.MutableRow(y));
    for (int y = 0; y < bottom.Height(); ++y) std::copy_n(bottom.Row(y), top.Width(), both.MutableRow(top.Height() + y));
    return both;
}

void WriteWith(formats::WriteByRows write, const std::string& path, const TBitmap& picture, int bandRows,
               const formats::WriteOptions& options)
{
    formats::OutputFormat format{};
    format.write = write;
    WriteInBands(format, path, picture, bandRows, options);
}

// A picture of few colours: a pair of them.
TBitmap FewColours(int width, int height, std::uint32_t seed)
{
    TBitmap picture = Noise(width, height, seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.MutableRow(y)[x] &= 0xE0C080;  // 3 + 2 + 1 bits
    return picture;
}

struct Size {
    int width, height;
};
const Size kSizes[] = {{1, 1}, {3, 2}, {641, 479}};

// Each layout's result, pixel by pixel, against what the layout says of
// each pixel: which view and which of its pixels (or pair of pixels) it shows.
TEST(PairLayouts, ResultPixelsComeFromTheViewsTheLayoutNames)
{
    const auto average = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = 0;
        for (int s = 0; s <= 16; s += 8) out |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + 1) / 2) << s;
        return out;
    };
    for (const Size size : kSizes)
        for (const bool half : {false, true})
            for (const OutputLayout layout : {OutputLayout::SideBySide, OutputLayout::Cross, OutputLayout::Rows,
                                              OutputLayout::Columns, OutputLayout::Checkerboard}) {
                if (half && (layout != OutputLayout::SideBySide && layout != OutputLayout::Cross)) continue;
                const TBitmap left = Noise(size.width, size.height, 1), right = Noise(size.width, size.height, 2);
                const formats::ResultSize result = formats::ResultSizeOf(layout, half, size.width, size.height);
                SCOPED_TRACE(std::string(formats::OutputLayoutName(layout)) + (half ? " half " : " ") +
                             std::to_string(size.width) + "x" + std::to_string(size.height));
                std::vector<std::uint32_t> row(static_cast<std::size_t>(result.width));
                const int part = half ? (size.width + 1) / 2 : size.width;
                ASSERT_EQ(result.width, layout == OutputLayout::SideBySide || layout == OutputLayout::Cross ? 2 * part : size.width);
                ASSERT_EQ(result.height, size.height);
                for (int y = 0; y < size.height; ++y) {
                    formats::ComposeRow(layout, half, y, left.Row(y), right.Row(y), size.width, row.data());
                    for (int x = 0; x < result.width; ++x) {
                        std::uint32_t expected;
                        if (layout == OutputLayout::SideBySide || layout == OutputLayout::Cross) {
                            const bool leftSide = (x < part) == (layout == OutputLayout::SideBySide);
                            const TBitmap& view = leftSide ? left : right;
                            const int c = x % part;
                            expected = !half ? view.Row(y)[c]
                                             : 2 * c + 1 < size.width ? average(view.Row(y)[2 * c], view.Row(y)[2 * c + 1])
                                                                      : view.Row(y)[2 * c];
                        } else {
                            const int parity = layout == OutputLayout::Rows ? y : layout == OutputLayout::Columns ? x : x + y;
                            expected = (parity % 2 == 0 ? left : right).Row(y)[x];
                        }
                        ASSERT_EQ(row[static_cast<std::size_t>(x)], expected) << "pixel " << x << ", " << y;
                    }
                }
            }
}

// The stacked layouts' parts: which view lies where, halves rounded up.
TEST(PairLayouts, StackedPartsAndSizes)
{
    struct Case {
        OutputLayout layout;
        bool half;
        int height;
        int resultHeight, count, firstView, secondView, secondRow;
    };
    const Case cases[] = {
        {OutputLayout::OverUnder, false, 5, 10, 2, 0, 1, 5}, {OutputLayout::OverUnder, true, 5, 6, 2, 0, 1, 3},
        {OutputLayout::UnderOver, false, 4, 8, 2, 1, 0, 4}, {OutputLayout::UnderOver, true, 1, 2, 2, 1, 0, 1},
        {OutputLayout::Wiggle, false, 3, 6, 2, 0, 1, 3},    {OutputLayout::Left, false, 3, 3, 1, 0, -1, -1},
        {OutputLayout::Right, false, 3, 3, 1, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(formats::OutputLayoutName(c.layout)) + (c.half ? " half" : ""));
        EXPECT_EQ(formats::ResultSizeOf(c.layout, c.half, 7, c.height).height, c.resultHeight);
        const formats::StackedParts parts = formats::StackedPartsOf(c.layout, c.half, c.height);
        ASSERT_EQ(parts.count, c.count);
        EXPECT_EQ(parts.parts[0].view, c.firstView);
        EXPECT_EQ(parts.parts[0].firstRow, 0);
        if (c.count == 2) {
            EXPECT_EQ(parts.parts[1].view, c.secondView);
            EXPECT_EQ(parts.parts[1].firstRow, c.secondRow);
        }
    }
    for (const std::string name : {"anaglyph", "sbs", "cross", "over-under", "under-over", "left", "right", "rows",
                                   "columns", "checkerboard", "wiggle"})
        EXPECT_EQ(formats::OutputLayoutName(*formats::OutputLayoutNamed(name)), name);
    EXPECT_FALSE(formats::OutputLayoutNamed("side-by-side"));
}

// An animated PNG: PIL plays both frames, exactly our pixels, each for its
// delay; a reader without animation (libpng, under ours) sees the first.
TEST(AnimatedPng, BothFramesReadBackExactly)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    TempFolder dir;
    for (const Size size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const TBitmap left = Noise(size.width, size.height, 3), right = Gradient(size.width, size.height);
        formats::WriteOptions options;
        options.frames = 2;
        options.frameMilliseconds = 120;
        const std::string path = dir / "wiggle.png";
        // Bands of 7 rows cross from one frame into the other.
        WriteWith(formats::WritePng, path, Stacked(left, right), 7, options);
        const PilFrames read = ReadFramesWithPil(path);
        EXPECT_EQ(read.format, "PNG");
        ASSERT_EQ(read.frames.size(), 2u);
        EXPECT_TRUE(PicturesEqual(left, read.frames[0]));
        EXPECT_TRUE(PicturesEqual(right, read.frames[1]));
        EXPECT_EQ(read.durations, (std::vector<int>{120, 120}));
        EXPECT_TRUE(PicturesEqual(left, Decode(FileContents(path))));
    }
}

// An animated GIF: a pair of few colours comes back exactly; a pair of many
// colours, dithered to 256, close on average; PIL and giflib agree.
TEST(AnimatedGif, FramesReadBackByPil)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    TempFolder dir;
    struct Case {
        const char* name;
        TBitmap left, right;
        double meanError;  // of 4 x 4 blocks; 0: every pixel exact
    };
    std::vector<Case> cases;
    for (const Size size : kSizes)
        cases.push_back({"few colours", FewColours(size.width, size.height, 5), FewColours(size.width, size.height, 6), 0});
    cases.push_back({"gradient", Gradient(641, 479), Noise(641, 479, 7), 2.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.left.Width()) + "x" + std::to_string(c.left.Height()));
        formats::WriteOptions options;
        options.frames = 2;
        options.frameMilliseconds = 150;
        const std::string path = dir / "wiggle.gif";
        WriteWith(formats::WriteGif, path, Stacked(c.left, c.right), 16, options);
        const PilFrames read = ReadFramesWithPil(path);
        EXPECT_EQ(read.format, "GIF");
        ASSERT_EQ(read.frames.size(), 2u);
        EXPECT_EQ(read.durations, (std::vector<int>{150, 150}));
        if (c.meanError == 0) {
            EXPECT_TRUE(PicturesEqual(c.left, read.frames[0]));
            EXPECT_TRUE(PicturesEqual(c.right, read.frames[1]));
        } else {
            EXPECT_LT(MeanBlockDifference(c.left, read.frames[0]), c.meanError);
            EXPECT_LT(MeanBlockDifference(c.right, read.frames[1]), c.meanError);
        }
    }
    // The animation loops for ever (PIL: loop 0).
    EXPECT_EQ(CommandOutput("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + dir / "wiggle.gif" + "').info.get('loop'))\""),
              "0\n");
}

// A JPS: our reader cuts it back into the views (cross-eyed by its
// descriptor, or as it says), PIL reads it as a JPEG, exiftool reads the
// descriptor.
TEST(JpsWriting, DescriptorAndViewsReadBack)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    REQUIRE_REFERENCE_TOOL(HaveExiftool(), "exiftool (libimage-exiftool-perl)");
    TempFolder dir;
    const TBitmap left = Gradient(64, 48);
    TBitmap right = Gradient(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) right.MutableRow(y)[x] ^= 0xFFFFFF;  // smooth, as photographs are
    for (const bool leftFirst : {false, true}) {
        SCOPED_TRACE(leftFirst ? "left first" : "cross");
        TBitmap picture;
        picture.SetSize(128, 48);
        for (int y = 0; y < 48; ++y)
            formats::ComposeRow(leftFirst ? OutputLayout::SideBySide : OutputLayout::Cross, false, y, left.Row(y),
                                right.Row(y), 64, picture.MutableRow(y));
        formats::WriteOptions options;
        options.jpsLeftFirst = leftFirst;
        const std::string path = dir / "pair.jps";
        WriteWith(formats::WriteJps, path, picture, 16, options);
        formats::StereoViews views = formats::OpenStereoViews(Shared(FileContents(path)), formats::StereoOptions{});
        EXPECT_LE(LargestDifference(left, ReadAll(*views.left)), 6);
        EXPECT_LE(LargestDifference(right, ReadAll(*views.right)), 6);
        EXPECT_LE(LargestDifference(picture, ReadWithPil({path})[0]), 6);
        EXPECT_EQ(CommandOutput("exiftool -s3 -JPSType -JPSLayout -JPSFlags '" + path + "'"),
                  std::string("Stereo\nSide By Side\n") + (leftFirst ? "Left field first\n" : "(none)\n"));
    }
}

// A minimal Exif segment naming a camera maker.
std::vector<std::uint8_t> ExifNaming(const std::string& make)
{
    std::vector<std::uint8_t> e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    const auto put16 = [&](unsigned v) { e.push_back(static_cast<std::uint8_t>(v)), e.push_back(static_cast<std::uint8_t>(v >> 8)); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(0x010F), put16(2), put32(static_cast<std::uint32_t>(make.size() + 1)), put32(26);
    put32(0);
    e.insert(e.end(), make.begin(), make.end());
    e.push_back(0);
    return e;
}

// An MPO: our reader finds both views by its index; PIL reads it as an MPO
// of two frames; exiftool decodes the index (two multi-frame disparity
// pictures, the first the representative one) and the Exif carried over.
TEST(MpoWriting, IndexViewsAndExifReadBack)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    REQUIRE_REFERENCE_TOOL(HaveExiftool(), "exiftool (libimage-exiftool-perl)");
    TempFolder dir;
    for (const Size size : kSizes) {
        for (const bool exif : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + (exif ? " with Exif" : ""));
            const TBitmap left = Gradient(size.width, size.height);
            const TBitmap right = FilledPicture(size.width, size.height, Color{200, 30, 90});
            formats::WriteOptions options;
            options.frames = 2;
            if (exif) options.exif = ExifNaming("ZorvelCam");
            const std::string path = dir / "pair.mpo";
            WriteWith(formats::WriteMpo, path, Stacked(left, right), 16, options);

            const std::vector<std::uint8_t> bytes = FileContents(path);
            const std::vector<formats::MpfImage> index = formats::ReadMpfIndex(bytes.data(), bytes.size());
            ASSERT_EQ(index.size(), 2u);
            EXPECT_EQ(index[0].attribute & formats::kMpfTypeMask, formats::kMpfDisparity);
            EXPECT_EQ(index[1].attribute & formats::kMpfTypeMask, formats::kMpfDisparity);
            EXPECT_EQ(index[1].offset + index[1].size, bytes.size());
            formats::StereoViews views = formats::OpenStereoViews(Shared(bytes), formats::StereoOptions{});
            EXPECT_LE(LargestDifference(left, ReadAll(*views.left)), 6);
            EXPECT_LE(LargestDifference(right, ReadAll(*views.right)), 6);

            const PilFrames read = ReadFramesWithPil(path);
            EXPECT_EQ(read.format, "MPO");
            ASSERT_EQ(read.frames.size(), 2u);
            EXPECT_LE(LargestDifference(left, read.frames[0]), 6);
            EXPECT_LE(LargestDifference(right, read.frames[1]), 6);

            const std::string tags = CommandOutput("exiftool -s -a -G1 -NumberOfImages -MPImageType -MPImageFlags -Make -Warning '" + path + "'");
            EXPECT_NE(tags.find("NumberOfImages                  : 2"), std::string::npos) << tags;
            EXPECT_NE(tags.find("MPImageType                     : Multi-frame Disparity"), std::string::npos) << tags;
            EXPECT_NE(tags.find("Representative image"), std::string::npos) << tags;
            EXPECT_EQ(tags.find("Warning"), std::string::npos) << tags;
            EXPECT_EQ(tags.find("ZorvelCam") != std::string::npos, exif) << tags;
        }
    }
}

// Restart markers (RST0 ... RST7) in a JPEG's bytes; inside the
// entropy-coded data 0xFF is always followed by 0x00, so none is mistaken.
int RestartMarkers(const std::vector<std::uint8_t>& bytes)
{
    int count = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xD0 && bytes[i + 1] <= 0xD7) ++count;
    return count;
}

// A JPEG encoded in strips by the threads that hand its rows over decodes
// to exactly the pixels of the one encoding of the whole picture, however
// the rows come (two threads, bands out of order): bands of whole strips,
// of a few rows that leave strips to be gathered from two bands, one band
// for the whole picture. Read by libjpeg (our reader) and by PIL; one
// restart marker joins each strip of 64 rows to the next.
TEST(JpegStrips, DecodeAsTheOneEncodingWhateverTheBands)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil)");
    TempFolder dir;
    struct Case {
        int width, height, bandRows;
    } const cases[] = {{1, 1, 1},      {9, 17, 16},    {9, 17, 3},   {641, 479, 16},
                       {641, 479, 7},  {641, 479, 479}, {33, 64, 32}, {6000, 40, 16}, {641, 479, 64}};
    std::vector<std::string> paths;
    std::vector<TBitmap> expected;
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " bands of " + std::to_string(c.bandRows);
        SCOPED_TRACE(name);
        const TBitmap picture = Noise(c.width, c.height, static_cast<std::uint32_t>(c.width + c.bandRows));
        formats::WriteOptions one;
        one.quality = 90;
        formats::WriteOptions strips = one;
        strips.jpegStrips = true;
        const std::string stripsPath = dir / (std::to_string(paths.size()) + "-strips.jpg");
        const std::string onePath = dir / (std::to_string(paths.size()) + "-one.jpg");
        WriteWith(formats::WriteJpeg, stripsPath, picture, c.bandRows, strips);
        WriteWith(formats::WriteJpeg, onePath, picture, c.height, one);
        const std::vector<std::uint8_t> bytes = FileContents(stripsPath);
        EXPECT_EQ(RestartMarkers(bytes), (c.height + 63) / 64 - 1);
        EXPECT_EQ(RestartMarkers(FileContents(onePath)), 0);
        const TBitmap decoded = Decode(FileContents(onePath));
        EXPECT_TRUE(PicturesEqual(decoded, Decode(bytes)));
        paths.insert(paths.end(), {stripsPath, onePath});
    }
    const std::vector<TBitmap> read = ReadWithPil(paths);
    for (std::size_t i = 0; i < read.size(); i += 2) {
        SCOPED_TRACE(paths[i]);
        EXPECT_TRUE(PicturesEqual(read[i + 1], read[i]));
        EXPECT_EQ(read[i].Width(), cases[i / 2].width);
    }
}

}  // namespace
}  // namespace zorvel::testing
