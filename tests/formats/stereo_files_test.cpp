// Files holding both views: MPO in both byte orders, JPS with and without
// its descriptor, pictures cut by a layout, and hostile MP indexes.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "StereoFixtures.h"
#include "formats/JpegDecoder.h"
#include "formats/StereoFiles.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

using formats::StereoLayout;
// Decodes a JPEG to pixels; these are the reference that each opened view is compared with.
TBitmap JpegPixels(const Bytes& jpeg) { return DecodeJpeg(jpeg.data(), jpeg.size()); }

// Gives the PlatformError text that OpenStereoViews throws, or "(no error)" when the file opens,
// so cases compare messages as strings; any other exception type propagates and fails the test.
std::string StereoError(const Bytes& bytes, const formats::StereoOptions& options = {})
{
    try {
        formats::OpenStereoViews(Shared(bytes), options);
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

// dir is declared before the pictures, so it already exists when their initialisers pass it to
// JpegBytes. The left and right views come from different generators, so a swap of views fails the
// comparison.
class StereoFiles : public ::testing::Test {
protected:
    TempFolder dir;
    const Bytes left = JpegBytes(Gradient(64, 48), dir);
    const Bytes right = JpegBytes(Noise(64, 48, 3), dir);
    const Bytes thumbnail = JpegBytes(Noise(16, 12, 4), dir);
};

TEST_F(StereoFiles, MpoViewsComeFromTheIndexInBothByteOrders)
{
    // The left view carries an EXIF thumbnail (a JPEG inside it), then a large
    // thumbnail comes before the right view, whose EXIF claims a stale size.
    const Bytes leftWithThumbnail = WithSegments(left, Segment(0xE1, thumbnail));
    // The right view's EXIF claims 4000 x 3000, unlike its 64 x 48 pixels, and it must still
    // decode to exactly the right picture.
    const Bytes staleRight = WithSegments(right, Exif(4000, 3000, false));
    struct Case {
        const char* name;
        bool big;
        std::uint32_t rightType;
    } const cases[] = {
        {"little-endian, disparity", false, formats::kMpfDisparity},
        {"big-endian, disparity", true, formats::kMpfDisparity},
        {"little-endian, undefined", false, 0},
        {"big-endian, undefined", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first type is kMpfBaselinePrimary with 0x20000000 set as well, so the primary must
        // be found with a further bit present. The large thumbnail sits between the two views.
        const Bytes mpo = Mpo({leftWithThumbnail, thumbnail, staleRight},
                              {0x20000000 | formats::kMpfBaselinePrimary, formats::kMpfLargeThumbnailVga, c.rightType}, c.big);
        // The index lists all three entries, thumbnail included; the opener must pass over the
        // thumbnail and take staleRight as the right view, even when its type is 0.
        const auto index = formats::ReadMpfIndex(mpo.data(), mpo.size());
        ASSERT_EQ(index.size(), 3u);
        formats::StereoViews views = formats::OpenStereoViews(Shared(mpo), {});
        EXPECT_TRUE(PicturesEqual(JpegPixels(left), ReadAll(*views.left)));
        EXPECT_TRUE(PicturesEqual(JpegPixels(right), ReadAll(*views.right)));
        // These files carry no parallax, so no offset is given.
        EXPECT_FALSE(views.dx.has_value());
    }
}

TEST_F(StereoFiles, FujifilmParallaxIsAnOffset)
{
    // -2.5 % of 64 pixels: -1.6, rounded.
    const Bytes mpo = Mpo({left, WithSegments(right, Exif(64, 48, true, -25, 10))},
                          {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, false);
    const formats::StereoViews views = formats::OpenStereoViews(Shared(mpo), {});
    ASSERT_TRUE(views.dx.has_value());
    // The nearest integer to -1.6 is -2; truncating would give -1, so this case also pins the
    // rounding.
    EXPECT_EQ(*views.dx, -2);
}

TEST_F(StereoFiles, FilesHoldingOneViewAreRefused)
{
    // An XMP gain-map declaration marks the second picture as something other than a view; the
    // Apple form is tried in big-endian order.
    const Bytes gainMap = WithSegments(right, Xmp("<x:xmpmeta xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/>"));
    const Bytes appleGainMap = WithSegments(right, Xmp("urn:com:apple:photo:2020:aux:hdrgainmap"));
    // Each case has at most one usable view: no index, one entry, a gain map of type 0, or a large
    // thumbnail. All must fail with the single one-picture message.
    struct Case {
        const char* name;
        Bytes bytes;
    } const cases[] = {
        {"plain JPEG", left},
        {"MPO of one picture", Mpo({left}, {formats::kMpfBaselinePrimary}, false)},
        {"photo with a gain map", Mpo({left, gainMap}, {formats::kMpfBaselinePrimary, 0}, false)},
        {"photo with Apple's gain map", Mpo({left, appleGainMap}, {formats::kMpfBaselinePrimary, 0}, true)},
        {"photo with a large thumbnail", Mpo({left, thumbnail}, {formats::kMpfBaselinePrimary, formats::kMpfLargeThumbnailFullHd}, false)},
    };
    for (const Case& c : cases) EXPECT_EQ(StereoError(c.bytes), formats::kOnePictureMessage) << c.name;
}

TEST_F(StereoFiles, HostileIndexesAreRefused)
{
    using Edit = std::function<void(std::vector<MpEntry>&, std::uint32_t&)>;
    struct Case {
        const char* name;
        Edit edit;
    } const cases[] = {
        {"offset past the end", [](auto& e, auto&) { e[1].offset = 0x7FFFFFF0; }},
        {"size past the end", [](auto& e, auto&) { e[1].size += 1; }},
        {"size wrapping around", [](auto& e, auto&) { e[1].size = 0xFFFFFFFF; }},
        {"second image inside the first", [](auto& e, auto&) { e[1].offset = 20; }},
        {"images overlapping", [](auto& e, auto&) { e[2].offset = e[1].offset + 10; }},
        {"no offset", [](auto& e, auto&) { e[1].offset = 0; }},
        {"count in the millions", [](auto&, auto& n) { n = 3000000; }},
        {"count not matching the entries", [](auto&, auto& n) { n = 2; }},
        {"count zero", [](auto&, auto& n) { n = 0; }},
    };
    // Every case starts from the same three valid pictures, so the edit alone makes the index
    // invalid.
    const Bytes pictures[3] = {left, right, thumbnail};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mpo = Mpo({pictures[0], pictures[1], pictures[2]}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity, 0},
                              false, c.edit);
        const std::string error = StereoError(mpo);
        // rfind with position 0 tests for the prefix only; the detail after it differs per case
        // and is not compared.
        EXPECT_EQ(error.rfind("MPO index is not valid: ", 0), 0u) << error;
    }
    // A header in neither byte order, and an index cut short by its segment.
    Bytes mpo = Mpo({left, right}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, false);
    // Overwriting byte 10 with 'X' gives a header in neither byte order, as the exact expected
    // message shows.
    Bytes badOrder = mpo;
    badOrder[10] = 'X';
    EXPECT_EQ(StereoError(badOrder), "MPO index is not valid: unknown byte order");
    Bytes shortSegment = mpo;
    shortSegment[5] = 20;  // the APP2 length
    EXPECT_EQ(StereoError(shortSegment).rfind("MPO index is not valid: ", 0), 0u) << StereoError(shortSegment);
}

TEST_F(StereoFiles, JpsIsCutByItsDescriptor)
{
    // One 64 x 48 picture; a and b are its 32-wide halves, top and bottom its 24-high halves.
    const Bytes both = JpegBytes(Noise(64, 48, 8), dir);
    const TBitmap whole = JpegPixels(both);
    const TBitmap a = Crop(whole, 0, 0, 32, 48), b = Crop(whole, 32, 0, 32, 48);
    const TBitmap top = Crop(whole, 0, 0, 64, 24), bottom = Crop(whole, 0, 24, 64, 24);
    // Separation, flags (1 half height, 2 half width, 4 left first), layout (2 side by side, 3 over-under), media (1 stereo).
    const auto jps = [&](std::uint8_t flags, std::uint8_t layout, std::uint8_t media) {
        Bytes p = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4, 0, flags, layout, media, 0, 0};
        return WithSegments(both, Segment(0xE3, p));
    };
    // With no descriptor the right half is the left view (cross-eyed). Flags 6 is 4 + 2, left
    // first at half width, so each 32-wide half is stretched to 64; flags 5 is 4 + 1, half height,
    // stretched through transposes.
    struct Case {
        const char* name;
        Bytes bytes;
        // Set only for the case without a descriptor, where the file is cut because it is treated
        // as JPS by name; the other cases show the descriptor alone is enough.
        bool jpsName;
        TBitmap left, right;
    } const cases[] = {
        {"no descriptor: cross-eyed", both, true, b.Share(), a.Share()},
        {"side by side, left first", jps(4, 2, 1), false, a.Share(), b.Share()},
        {"side by side, right first", jps(0, 2, 1), false, b.Share(), a.Share()},
        {"over-under, left first", jps(4, 3, 1), false, top.Share(), bottom.Share()},
        {"over-under, right first", jps(0, 3, 1), false, bottom.Share(), top.Share()},
        {"half width", jps(6, 2, 1), false, DoubleWidth(a), DoubleWidth(b)},
        {"half height", jps(5, 3, 1), false, Transposed(DoubleWidth(Transposed(top))), Transposed(DoubleWidth(Transposed(bottom)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats::StereoOptions options;
        options.jpsName = c.jpsName;
        formats::StereoViews views = formats::OpenStereoViews(Shared(c.bytes), options);
        EXPECT_TRUE(PicturesEqual(c.left, ReadAll(*views.left)));
        EXPECT_TRUE(PicturesEqual(c.right, ReadAll(*views.right)));
    }
    // A mono media value, an anaglyph layout and a descriptor cut after ten bytes are all refused;
    // only the cut one gets its own message.
    EXPECT_EQ(StereoError(jps(4, 2, 0)), formats::kOnePictureMessage) << "mono";
    EXPECT_EQ(StereoError(jps(4, 4, 1)), formats::kOnePictureMessage) << "anaglyph";
    EXPECT_EQ(StereoError(WithSegments(both, Segment(0xE3, {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4}))),
              "JPS descriptor is not valid");
}

TEST_F(StereoFiles, LayoutsCutAnyPicture)
{
    // A lossless picture 2 x 7 + 1 wide and 2 x 5 + 1 high: the odd last column and row belong to no view.
    const TBitmap whole = Noise(15, 11, 6);
    const std::string path = dir / "pair.png";
    // PNG keeps pixels exactly, so the crops of the generated picture compare equal with the
    // views.
    WriteInBands(*formats::OutputFormatNamed("png"), path, whole, 4);
    const Bytes png = FileContents(path);
    const TBitmap l = Crop(whole, 0, 0, 7, 11), r = Crop(whole, 7, 0, 7, 11);
    const TBitmap t = Crop(whole, 0, 0, 15, 5), u = Crop(whole, 0, 5, 15, 5);
    // With half set, each view is stretched back: l, 7 wide, becomes 14 wide through DoubleWidth,
    // and under-over stretches the height through transposes.
    struct Case {
        const char* name;
        StereoLayout layout;
        bool half;
        TBitmap left, right;
    } const cases[] = {
        {"sbs", StereoLayout::SideBySide, false, l.Share(), r.Share()},
        {"cross", StereoLayout::Cross, false, r.Share(), l.Share()},
        {"over-under", StereoLayout::OverUnder, false, t.Share(), u.Share()},
        {"under-over", StereoLayout::UnderOver, false, u.Share(), t.Share()},
        {"sbs, half", StereoLayout::SideBySide, true, DoubleWidth(l), DoubleWidth(r)},
        {"under-over, half", StereoLayout::UnderOver, true, Transposed(DoubleWidth(Transposed(u))), Transposed(DoubleWidth(Transposed(t)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        formats::StereoOptions options;
        options.layout = c.layout;
        options.half = c.half;
        formats::StereoViews views = formats::OpenStereoViews(Shared(png), options);
        EXPECT_TRUE(PicturesEqual(c.left, ReadAll(*views.left)));
        EXPECT_TRUE(PicturesEqual(c.right, ReadAll(*views.right)));
    }
    // A plain picture with no layout chosen holds one view and is refused.
    EXPECT_EQ(StereoError(png), formats::kOnePictureMessage) << "no layout given";
    EXPECT_EQ(formats::StereoLayoutNamed("over-under"), StereoLayout::OverUnder);
    // Only the listed names are known; "top-bottom" gives no layout.
    EXPECT_FALSE(formats::StereoLayoutNamed("top-bottom").has_value());
}

}  // namespace
}  // namespace zorvel::testing
