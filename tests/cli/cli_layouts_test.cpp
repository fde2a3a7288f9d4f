// zorvel-cli's results that hold the views themselves (--output-layout,
// .jps, .mpo, wiggles): every layout and format over odd sizes, read back by
// PIL, exiftool and our own stereo reader, against the views the anaglyph
// is made from; and the requests that cannot be met.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/StereoFiles.h"
#include "support/PixelAssertions.h"
#include "support/ReferenceTools.h"

namespace zorvel::testing {
namespace {

// The right view as the anaglyph takes it: the right picture's pixel at
// (x + dx, y + dy), black outside it.
TBitmap RightView(const TBitmap& right, int dx, int dy)
{
    TBitmap view;
    view.SetSize(right.Width(), right.Height());
    for (int y = 0; y < right.Height(); ++y)
        for (int x = 0; x < right.Width(); ++x) {
            const int sx = x + dx, sy = y + dy;
            const bool inside = sx >= 0 && sx < right.Width() && sy >= 0 && sy < right.Height();
            view.MutableRow(y)[x] = inside ? right.Row(sy)[sx] & 0xFFFFFF : 0;
        }
    return view;
}

// Channel-wise mean of two pixels, rounded half up.
std::uint32_t Mean(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t out = 0;
    for (int s = 0; s <= 16; s += 8) out |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF) + 1) / 2) << s;
    return out;
}

// A view at half width or half height: pairs of pixels (or rows) averaged,
// a last odd one kept.
TBitmap Halved(const TBitmap& view, bool across)
{
    const int w = across ? (view.Width() + 1) / 2 : view.Width();
    const int h = across ? view.Height() : (view.Height() + 1) / 2;
    TBitmap out;
    out.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int x0 = across ? 2 * x : x, y0 = across ? y : 2 * y;
            const int x1 = across ? std::min(x0 + 1, view.Width() - 1) : x0;
            const int y1 = across ? y0 : std::min(y0 + 1, view.Height() - 1);
            out.MutableRow(y)[x] = Mean(view.Row(y0)[x0], view.Row(y1)[x1]);
        }
    return out;
}

// a and b side by side, or a over b.
TBitmap Joined(const TBitmap& a, const TBitmap& b, bool across)
{
    TBitmap out;
    out.SetSize(across ? a.Width() + b.Width() : a.Width(), across ? a.Height() : a.Height() + b.Height());
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            const bool first = across ? x < a.Width() : y < a.Height();
            out.MutableRow(y)[x] = first ? a.Row(y)[x] : across ? b.Row(y)[x - a.Width()] : b.Row(y - a.Height())[x];
        }
    return out;
}

// What each layout shows of the two views.
TBitmap Expected(const std::string& layout, bool half, const TBitmap& l, const TBitmap& r)
{
    const bool across = layout == "sbs" || layout == "cross";
    const auto part = [&](const TBitmap& view) { return half ? Halved(view, across) : view.Share(); };
    if (layout == "sbs" || layout == "over-under") return Joined(part(l), part(r), across);
    if (layout == "cross" || layout == "under-over") return Joined(part(r), part(l), across);
    if (layout == "left") return l.Share();
    if (layout == "right") return r.Share();
    TBitmap out;
    out.SetSize(l.Width(), l.Height());
    for (int y = 0; y < l.Height(); ++y)
        for (int x = 0; x < l.Width(); ++x) {
            const int parity = layout == "rows" ? y : layout == "columns" ? x : x + y;
            out.MutableRow(y)[x] = (parity % 2 == 0 ? l : r).Row(y)[x];
        }
    return out;
}

// How far a JPEG's pixels may stray: the right view's black edge (the
// offsets) rings. A wrong view strays much further: the right picture is
// the left one's negative.
constexpr int kJpegError = 24;

struct Size {
    int width, height;
};
const Size kSizes[] = {{1, 1}, {3, 2}, {641, 479}};

std::string Named(const Size& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

class CliLayouts : public ::testing::Test {
protected:
    // A pair of the size as bitmaps; the right one moved by --dx 2 --dy -1.
    void MakePair(const Size& size, const std::function<TBitmap(int, int, std::uint32_t)>& make)
    {
        left = make(size.width, size.height, 1);
        right = make(size.width, size.height, 2);
        WriteBmp32File(left, dir / "left.bmp");
        WriteBmp32File(right, dir / "right.bmp");
        rightView = RightView(right, 2, -1);
    }
    Outcome Make(const std::string& output, std::vector<std::string> options)
    {
        std::vector<std::string> arguments{dir / "left.bmp", dir / "right.bmp", "-o", dir / output, "--dx", "2", "--dy", "-1", "-q"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunCli(arguments);
    }

    TempFolder dir;
    TBitmap left, right, rightView;
};

// Lossless results of every layout hold exactly the views' pixels where the
// layout puts them, as PIL reads them (bitmaps, PNG, TIFF; half views in PNG).
TEST_F(CliLayouts, EveryLayoutInLosslessFormatsReadBackByPil)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    for (const Size& size : kSizes) {
        MakePair(size, Scene);
        std::vector<std::string> paths;
        std::vector<TBitmap> expected;
        for (const std::string layout : {"sbs", "cross", "over-under", "under-over", "left", "right", "rows", "columns",
                                         "checkerboard"})
            for (const std::string format : {"png", "tif", "bmp"}) {
                const std::string name = "out-" + layout + "." + format;
                const Outcome run = Make(name, {"--output-layout", layout});
                EXPECT_EQ(run.status, 0) << name << ": " << run.err;
                paths.push_back(dir / name);
                expected.push_back(Expected(layout, false, left, rightView));
            }
        for (const std::string layout : {"sbs", "cross", "over-under", "under-over"}) {
            const std::string name = layout + "-half.png";
            const Outcome run = Make(name, {"--output-layout", layout, "--half"});
            EXPECT_EQ(run.status, 0) << name << ": " << run.err;
            paths.push_back(dir / name);
            expected.push_back(Expected(layout, true, left, rightView));
        }
        const std::vector<TBitmap> read = ReadWithPil(paths);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_TRUE(PicturesEqual(expected[i], read[i])) << paths[i] << " " << Named(size);
    }
}

// JPEG results: the views where the layout puts them, within JPEG's error.
TEST_F(CliLayouts, JpegResultsReadBackByPil)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    for (const Size& size : kSizes) {
        MakePair(size, [](int w, int h, std::uint32_t seed) {
            TBitmap smooth = Gradient(w, h);
            if (seed == 2)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) smooth.MutableRow(y)[x] ^= 0xFFFFFF;
            return smooth;
        });
        for (const std::string layout : {"sbs", "under-over", "right"}) {
            const Outcome run = Make("out-" + layout + ".jpg", {"--output-layout", layout});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_LE(LargestDifference(Expected(layout, false, left, rightView), ReadWithPil({dir / ("out-" + layout + ".jpg")})[0]), kJpegError)
                << layout << " " << Named(size);
        }
    }
}

// Wiggles: both frames, in order, each shown --wiggle-ms, exactly the views
// (a pair of few colours keeps its own in the GIF's palette).
TEST_F(CliLayouts, WigglesPlayBothViewsByPil)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    for (const Size& size : kSizes) {
        MakePair(size, [](int w, int h, std::uint32_t seed) {
            TBitmap few = Scene(w, h, seed);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) few.MutableRow(y)[x] &= 0xC0C080;
            return few;
        });
        for (const std::string name : {"wiggle.gif", "wiggle.png"}) {
            const Outcome run = Make(name, {"--output-layout", "wiggle", "--wiggle-ms", "200"});
            EXPECT_EQ(run.status, 0) << run.err;
            const PilFrames read = ReadFramesWithPil(dir / name);
            ASSERT_EQ(read.frames.size(), 2u) << name << " " << Named(size);
            EXPECT_TRUE(PicturesEqual(left, read.frames[0])) << name << " " << Named(size);
            EXPECT_TRUE(PicturesEqual(rightView, read.frames[1])) << name << " " << Named(size);
            EXPECT_EQ(read.durations, (std::vector<int>{200, 200})) << name;
        }
    }
}

// .jps and .mpo results give back the views through our own reader (as
// zorvel-cli takes them in again) and through PIL; the MPO carries the
// left picture's Exif, which exiftool finds with the MP index.
TEST_F(CliLayouts, JpsAndMpoReadBackByOurReaderAndPil)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    REQUIRE_REFERENCE_TOOL(HaveExiftool(), "exiftool (libimage-exiftool-perl)");
    for (const Size& size : kSizes) {
        SCOPED_TRACE(Named(size));
        MakePair(size, [](int w, int h, std::uint32_t seed) {
            TBitmap smooth = Gradient(w, h);
            if (seed == 2)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) smooth.MutableRow(y)[x] ^= 0xFFFFFF;
            return smooth;
        });
        struct Case {
            std::string name;
            std::vector<std::string> options;
            std::string layout;  // of the picture PIL reads
            bool half;
        };
        const Case cases[] = {
            {"default.jps", {}, "cross", false},
            {"sbs.jps", {"--output-layout", "sbs"}, "sbs", false},
            {"half.jps", {"--half"}, "cross", true},
            {"over-under.jps", {"--output-layout", "over-under"}, "over-under", false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome run = Make(c.name, c.options);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_LE(LargestDifference(Expected(c.layout, c.half, left, rightView), ReadWithPil({dir / c.name})[0]), kJpegError);
            if (c.half) continue;  // our reader stretches half views back
            formats::StereoViews views = formats::OpenStereoViews(Shared(FileContents(dir / c.name)), formats::StereoOptions{});
            EXPECT_LE(LargestDifference(left, ReadAll(*views.left)), kJpegError);
            EXPECT_LE(LargestDifference(rightView, ReadAll(*views.right)), kJpegError);
        }

        // The left picture as a JPEG with Exif, as a camera's.
        WriteJpeg(left, dir / "left.jpg", "-quality 98 -sample 1x1");
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -Make=ZorvelCam '" + (dir / "left.jpg") + "'").c_str()), 0);
        const Outcome run = RunCli({dir / "left.jpg", dir / "right.bmp", "-o", dir / "pair.mpo", "--dx", "2", "--dy", "-1", "-q"});
        ASSERT_EQ(run.status, 0) << run.err;
        const TBitmap decodedLeft = std::move(ReadWithPil({dir / "left.jpg"})[0]);
        const PilFrames read = ReadFramesWithPil(dir / "pair.mpo");
        EXPECT_EQ(read.format, "MPO");
        ASSERT_EQ(read.frames.size(), 2u);
        EXPECT_LE(LargestDifference(decodedLeft, read.frames[0]), kJpegError);
        EXPECT_LE(LargestDifference(rightView, read.frames[1]), kJpegError);
        formats::StereoViews views = formats::OpenStereoViews(Shared(FileContents(dir / "pair.mpo")), formats::StereoOptions{});
        EXPECT_LE(LargestDifference(decodedLeft, ReadAll(*views.left)), kJpegError);
        EXPECT_LE(LargestDifference(rightView, ReadAll(*views.right)), kJpegError);
        const std::string tags = CommandOutput("exiftool -s -s -s -NumberOfImages -MPImageType -Make '" + (dir / "pair.mpo") + "'");
        EXPECT_EQ(tags, "2\nMulti-frame Disparity\nZorvelCam\n");
    }
}

// Requests no result can meet are wrong calls: exit status 2, the reason,
// nothing written.
TEST_F(CliLayouts, RequestsThatCannotBeMetAreWrongCalls)
{
    MakePair({4, 3}, Scene);
    const std::string l = dir / "left.bmp", r = dir / "right.bmp";
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    } const cases[] = {
        {{l, r, "-o", dir / "w.bmp", "--output-layout", "wiggle"},
         "cannot write \"" + (dir / "w.bmp") + "\": --output-layout wiggle is an animation: its result must be a .gif or .png, not BMP"},
        {{l, r, "-o", dir / "w.jpg", "--output-layout", "wiggle"},
         "cannot write \"" + (dir / "w.jpg") + "\": --output-layout wiggle is an animation: its result must be a .gif or .png, not JPEG"},
        {{l, r, "-o", dir / "p.jps", "--output-layout", "rows"},
         "cannot write \"" + (dir / "p.jps") + "\": a .jps result holds both views in one picture: --output-layout sbs, cross, over-under or under-over, not rows"},
        {{l, r, "-o", dir / "p.jps", "--output-layout", "anaglyph"},
         "cannot write \"" + (dir / "p.jps") + "\": a .jps result holds both views in one picture: --output-layout sbs, cross, over-under or under-over, not anaglyph"},
        {{l, r, "-o", dir / "a.gif"}, "cannot write \"" + (dir / "a.gif") + "\": a .gif result is a wiggle animation: it needs --output-layout wiggle"},
        {{l, r, "-o", dir / "p.mpo", "--output-layout", "sbs"},
         "cannot write \"" + (dir / "p.mpo") + "\": a .mpo result holds the two views as they are: it takes no --output-layout"},
        {{l, r, "-o", "-", "--format", "gif"}, "a .gif result is a wiggle animation: it needs --output-layout wiggle"},
        {{l, r, "-o", dir / "r.png", "--output-layout", "rows", "--half"},
         "--half halves the views of --output-layout sbs, cross, over-under or under-over, not rows"},
        {{dir / "sbs.png", "--layout", "sbs", "-o", dir / "s.png", "--output-layout", "sbs", "--half"},
         "--half halves either the views of --layout or those of the result, not both"},
        {{l, r, "-o", dir / "w.png", "--output-layout", "wiggle", "--wiggle-ms", "5"},
         "--wiggle-ms must be a whole number from 20 to 10000, not '5'"},
        {{l, r, "-o", dir / "s.png", "--output-layout", "side-by-side"},
         "--output-layout must be one of anaglyph, sbs, cross, over-under, under-over, left, right, rows, columns, "
         "checkerboard, wiggle, not 'side-by-side'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Outcome run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "zorvel-cli: " + c.message + " (see zorvel-cli --help)\n");
        EXPECT_EQ(run.out, "");
    }
    for (const char* name : {"w.bmp", "w.jpg", "p.jps", "a.gif", "p.mpo", "r.png", "s.png", "w.png"})
        EXPECT_FALSE(Exists(dir / name)) << name;
}

}  // namespace
}  // namespace zorvel::testing
