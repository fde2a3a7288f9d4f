// Files holding both views: MPO in both byte orders, JPS with and without
// its descriptor, pictures cut by a layout, and hostile MP indexes.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormatsTestSupport.h"
#include "formats/StereoFiles.h"
#include "platform/Error.h"
#include "platform/JpegDecoder.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

using formats::StereoLayout;
using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::uint32_t v, bool big)
{
    if (big) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    } else {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}
void Put32(Bytes& b, std::uint32_t v, bool big)
{
    Put16(b, big ? v >> 16 : v & 0xFFFF, big);
    Put16(b, big ? v & 0xFFFF : v >> 16, big);
}

// A marker segment: FF, marker, length, payload.
Bytes Segment(std::uint8_t marker, const Bytes& payload)
{
    Bytes s{0xFF, marker};
    Put16(s, static_cast<std::uint32_t>(payload.size() + 2), true);
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// The JPEG with segments inserted right after its start marker.
Bytes WithSegments(const Bytes& jpeg, const Bytes& segments)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// An EXIF segment claiming a stale picture size and, when asked, Fujifilm's
// parallax numerator / denominator in its maker note.
Bytes Exif(std::uint32_t staleWidth, std::uint32_t staleHeight, bool parallax, std::int32_t num = 0, std::int32_t den = 1)
{
    Bytes t = {'I', 'I', 42, 0};
    Put32(t, 8, false);
    Put16(t, 1, false);  // IFD0: the Exif directory
    Put16(t, 0x8769, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, 26, false);
    Put32(t, 0, false);
    Bytes note = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'};
    Put32(note, 12, false);
    Put16(note, 1, false);
    Put16(note, 0xB211, false), Put16(note, 10, false), Put32(note, 1, false), Put32(note, 30, false);
    Put32(note, 0, false);
    Put32(note, static_cast<std::uint32_t>(num), false), Put32(note, static_cast<std::uint32_t>(den), false);
    const std::uint16_t entries = parallax ? 3 : 2;
    Put16(t, entries, false);  // at 26
    const std::uint32_t noteAt = 26 + 2 + 12 * entries + 4;
    if (parallax) Put16(t, 0x927C, false), Put16(t, 7, false), Put32(t, static_cast<std::uint32_t>(note.size()), false), Put32(t, noteAt, false);
    Put16(t, 0xA002, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, staleWidth, false);
    Put16(t, 0xA003, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, staleHeight, false);
    Put32(t, 0, false);
    if (parallax) t.insert(t.end(), note.begin(), note.end());
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return Segment(0xE1, payload);
}

Bytes Xmp(const std::string& text)
{
    Bytes payload;
    const std::string ns = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + text;
    payload.assign(ns.begin(), ns.end());
    return Segment(0xE1, payload);
}

struct MpEntry {
    std::uint32_t attribute;
    std::uint32_t size;
    std::uint32_t offset;
};

// An MPO of the pictures (JPEGs) with their MP attributes; edit may change
// the index entries and the count before they are written.
Bytes Mpo(const std::vector<Bytes>& pictures, const std::vector<std::uint32_t>& attributes, bool big,
          const std::function<void(std::vector<MpEntry>&, std::uint32_t&)>& edit = nullptr)
{
    const auto n = static_cast<std::uint32_t>(pictures.size());
    const std::uint32_t payloadSize = 4 + 8 + 2 + 36 + 4 + 16 * n;
    const std::uint32_t firstSize = static_cast<std::uint32_t>(2 + 4 + payloadSize + pictures[0].size() - 2);
    const std::uint32_t header = 2 + 4 + 4;  // SOI, FF E2 and length, "MPF\0"
    std::vector<MpEntry> entries;
    std::uint32_t at = firstSize;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto size = i == 0 ? firstSize : static_cast<std::uint32_t>(pictures[i].size());
        entries.push_back({attributes[i], size, i == 0 ? 0 : at - header});
        if (i > 0) at += size;
    }
    std::uint32_t count = n;
    if (edit) edit(entries, count);
    Bytes p = {'M', 'P', 'F', 0};
    if (big)
        p.insert(p.end(), {'M', 'M', 0, 42});
    else
        p.insert(p.end(), {'I', 'I', 42, 0});
    Put32(p, 8, big);
    Put16(p, 3, big);
    Put16(p, 0xB000, big), Put16(p, 7, big), Put32(p, 4, big), p.insert(p.end(), {'0', '1', '0', '0'});
    Put16(p, 0xB001, big), Put16(p, 4, big), Put32(p, 1, big), Put32(p, count, big);
    Put16(p, 0xB002, big), Put16(p, 7, big), Put32(p, 16 * n, big), Put32(p, 50, big);
    Put32(p, 0, big);
    for (const MpEntry& e : entries) {
        Put32(p, e.attribute, big), Put32(p, e.size, big), Put32(p, e.offset, big);
        Put16(p, 0, big), Put16(p, 0, big);
    }
    Bytes file = WithSegments(pictures[0], Segment(0xE2, p));
    for (std::uint32_t i = 1; i < n; ++i) file.insert(file.end(), pictures[i].begin(), pictures[i].end());
    return file;
}

TBitmap JpegPixels(const Bytes& jpeg) { return DecodeJpeg(jpeg.data(), jpeg.size()); }

std::string StereoError(const Bytes& bytes, const formats::StereoOptions& options = {})
{
    try {
        formats::OpenStereoViews(Shared(bytes), options);
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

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
        const Bytes mpo = Mpo({leftWithThumbnail, thumbnail, staleRight},
                              {0x20000000 | formats::kMpfBaselinePrimary, formats::kMpfLargeThumbnailVga, c.rightType}, c.big);
        const auto index = formats::ReadMpfIndex(mpo.data(), mpo.size());
        ASSERT_EQ(index.size(), 3u);
        formats::StereoViews views = formats::OpenStereoViews(Shared(mpo), {});
        EXPECT_TRUE(PicturesEqual(JpegPixels(left), ReadAll(*views.left)));
        EXPECT_TRUE(PicturesEqual(JpegPixels(right), ReadAll(*views.right)));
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
    EXPECT_EQ(*views.dx, -2);
}

TEST_F(StereoFiles, FilesHoldingOneViewAreRefused)
{
    const Bytes gainMap = WithSegments(right, Xmp("<x:xmpmeta xmlns:hdrgm=\"http://ns.adobe.com/hdr-gain-map/1.0/\" hdrgm:Version=\"1.0\"/>"));
    const Bytes appleGainMap = WithSegments(right, Xmp("urn:com:apple:photo:2020:aux:hdrgainmap"));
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
    const Bytes pictures[3] = {left, right, thumbnail};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes mpo = Mpo({pictures[0], pictures[1], pictures[2]}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity, 0},
                              false, c.edit);
        const std::string error = StereoError(mpo);
        EXPECT_EQ(error.rfind("MPO index is not valid: ", 0), 0u) << error;
    }
    // A header in neither byte order, and an index cut short by its segment.
    Bytes mpo = Mpo({left, right}, {formats::kMpfBaselinePrimary, formats::kMpfDisparity}, false);
    Bytes badOrder = mpo;
    badOrder[10] = 'X';
    EXPECT_EQ(StereoError(badOrder), "MPO index is not valid: unknown byte order");
    Bytes shortSegment = mpo;
    shortSegment[5] = 20;  // the APP2 length
    EXPECT_EQ(StereoError(shortSegment).rfind("MPO index is not valid: ", 0), 0u) << StereoError(shortSegment);
}

// The views at (x, y), w x h, of a picture.
TBitmap Crop(const TBitmap& picture, int x, int y, int w, int h)
{
    TBitmap out;
    out.SetSize(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.SetPixel(i, j, picture.Pixel(x + i, y + j));
    return out;
}

// Twice as wide: pixel x becomes 3/4 of itself and 1/4 of its neighbour on each side.
TBitmap DoubleWidth(const TBitmap& p)
{
    TBitmap out;
    out.SetSize(2 * p.Width(), p.Height());
    const auto mix = [](Color a, Color b) {
        return Color{static_cast<std::uint8_t>((3 * a.r + b.r + 2) / 4), static_cast<std::uint8_t>((3 * a.g + b.g + 2) / 4),
                     static_cast<std::uint8_t>((3 * a.b + b.b + 2) / 4)};
    };
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) {
            out.SetPixel(2 * x, y, mix(p.Pixel(x, y), p.Pixel(std::max(x - 1, 0), y)));
            out.SetPixel(2 * x + 1, y, mix(p.Pixel(x, y), p.Pixel(std::min(x + 1, p.Width() - 1), y)));
        }
    return out;
}

TBitmap Transposed(const TBitmap& p)
{
    TBitmap out;
    out.SetSize(p.Height(), p.Width());
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) out.SetPixel(y, x, p.Pixel(x, y));
    return out;
}

TEST_F(StereoFiles, JpsIsCutByItsDescriptor)
{
    const Bytes both = JpegBytes(Noise(64, 48, 8), dir);
    const TBitmap whole = JpegPixels(both);
    const TBitmap a = Crop(whole, 0, 0, 32, 48), b = Crop(whole, 32, 0, 32, 48);
    const TBitmap top = Crop(whole, 0, 0, 64, 24), bottom = Crop(whole, 0, 24, 64, 24);
    // Separation, flags (1 half height, 2 half width, 4 left first), layout (2 side by side, 3 over-under), media (1 stereo).
    const auto jps = [&](std::uint8_t flags, std::uint8_t layout, std::uint8_t media) {
        Bytes p = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4, 0, flags, layout, media, 0, 0};
        return WithSegments(both, Segment(0xE3, p));
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool jpsName;
        TBitmap left, right;
    } const cases[] = {
        {"no descriptor: cross-eyed", both, true, b, a},
        {"side by side, left first", jps(4, 2, 1), false, a, b},
        {"side by side, right first", jps(0, 2, 1), false, b, a},
        {"over-under, left first", jps(4, 3, 1), false, top, bottom},
        {"over-under, right first", jps(0, 3, 1), false, bottom, top},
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
    WriteInBands(*formats::OutputFormatNamed("png"), path, whole, 4);
    const Bytes png = FileContents(path);
    const TBitmap l = Crop(whole, 0, 0, 7, 11), r = Crop(whole, 7, 0, 7, 11);
    const TBitmap t = Crop(whole, 0, 0, 15, 5), u = Crop(whole, 0, 5, 15, 5);
    struct Case {
        const char* name;
        StereoLayout layout;
        bool half;
        TBitmap left, right;
    } const cases[] = {
        {"sbs", StereoLayout::SideBySide, false, l, r},
        {"cross", StereoLayout::Cross, false, r, l},
        {"over-under", StereoLayout::OverUnder, false, t, u},
        {"under-over", StereoLayout::UnderOver, false, u, t},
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
    EXPECT_EQ(StereoError(png), formats::kOnePictureMessage) << "no layout given";
    EXPECT_EQ(formats::StereoLayoutNamed("over-under"), StereoLayout::OverUnder);
    EXPECT_FALSE(formats::StereoLayoutNamed("top-bottom").has_value());
}

}  // namespace
}  // namespace zorvel::testing
