#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <tuple>
#include <string>

#include "align/Align.h"
#include "cards/Card.h"
#include "formats/JpegDecoder.h"
#include "support/CardGeometry.h"
#include "support/SyntheticCard.h"

namespace zorvel::cards {
namespace {

using testing::CardLayout;
using testing::MakeCardScan;
using testing::SyntheticCardScan;

struct CardCase {
    std::string name;
    CardLayout layout;
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

class CardScans : public ::testing::TestWithParam<CardCase> {};

testing::CutFit Fit(const PhotoCorners& cut, const testing::CardPrint& print)
{
    std::array<testing::CardPoint, 4> points;
    for (std::size_t i = 0; i < 4; ++i) points[i] = {cut[i].x, cut[i].y};
    return testing::MeasureCut(points, print);
}

// Each photograph cut inside its print (at most 1 % of the cut outside it:
// mount, the corners above its rounded top) and covering at least 85 % of
// the print's largest mount-free rectangle; the card's tilt found, and the
// photographs cut out aligned as a pair.
TEST_P(CardScans, PhotographsFoundAndAligned)
{
    const CardLayout& layout = GetParam().layout;
    const SyntheticCardScan card = MakeCardScan(layout);
    const TBitmap scan = testing::ThroughJpeg(card.scan, 85);

    const CardPhotographs found = FindCardPhotographs(scan);

    EXPECT_NEAR(found.tiltDegrees, layout.tiltDeg, 0.2);
    const struct {
        const char* name;
        const PhotoCorners& cut;
        const std::array<testing::CardCorner, 4>& truth;
        int width;
    } photos[] = {{"left", found.left, card.left, layout.leftWidth}, {"right", found.right, card.right, layout.rightWidth}};
    for (const auto& photo : photos) {
        testing::CardPrint print;
        for (std::size_t i = 0; i < 4; ++i) print.corners[i] = {photo.truth[i].x, photo.truth[i].y};
        print.rx = print.ry = 0.08 * photo.width;  // as MakeCardScan rounds them
        const testing::CutFit fit = Fit(photo.cut, print);
        EXPECT_LE(fit.outside, 0.01) << photo.name;
        EXPECT_GE(fit.coverage, 0.85) << photo.name;
    }

    const align::Alignment aligned = align::EstimateAlignment(found.leftPicture, found.rightPicture);
    EXPECT_NEAR(aligned.RotationDegrees(), layout.truth.rotationDeg, 0.1);
    EXPECT_LE(aligned.residualDyRmsPx, 0.5);
}

CardLayout Layout(double tilt, std::uint32_t mount, int leftWidth, int rightWidth, double turn, std::uint32_t seed)
{
    CardLayout layout;
    layout.tiltDeg = tilt;
    layout.mount = mount;
    layout.leftWidth = leftWidth;
    layout.rightWidth = rightWidth;
    layout.truth.rotationDeg = turn;
    layout.truth.disparity = 0.02;
    layout.seed = seed;
    return layout;
}

INSTANTIATE_TEST_SUITE_P(Cases, CardScans,
                         ::testing::Values(CardCase{"Upright", Layout(0, 0xC8B48C, 620, 600, 0, 3)},
                                           CardCase{"TiltedLeft2", Layout(2, 0x9AA58A, 600, 640, 1, 4)},
                                           CardCase{"TiltedRight2", Layout(-2, 0xD9C9A0, 640, 580, -1.5, 5)},
                                           CardCase{"DarkMount", Layout(1.2, 0x50463C, 610, 610, 0.5, 6)}),
                         [](const ::testing::TestParamInfo<CardCase>& caseInfo) { return caseInfo.param.name; });

// Scans of real cards (tests/data/cards/, small copies): each photograph
// cut inside its hand-marked print and covering most of it.
struct RealCard {
    const char* file;
    double scale;  // of the copy against the scan the marks were made on
    // x0 y0 x1 y1 (the print's first and last pixels) rx ry (its top corners' radii)
    std::array<double, 6> left, right;
    // Scanner background of this colour put around the copy, each side this
    // share of its width and height wide.
    double margin = 0;
    Color background{};
    // Then turned counterclockwise by this many degrees on the background,
    // the picture grown to hold it.
    double degrees = 0;
};

const RealCard kRealCards[] = {
    // Grey mount, arched tops, captions beside and below the prints.
    {"retroview-card1-columbian-small.jpg", 600.0 / 760, {58, 20, 373, 335, 158, 75}, {379, 21, 693, 337, 157, 75}},
    // Yellow mount, arched tops, sky as light as the mount below the arches.
    {"sgr-demo1-small.jpg", 600.0 / 760, {65, 23, 376, 369, 156, 75}, {381, 23, 693, 369, 156, 75}},
    // The same at 380 pixels wide, its edges a pixel or two wide.
    {"sgr-demo1-380.jpg", 380.0 / 760, {65, 23, 376, 369, 156, 75}, {381, 23, 693, 369, 156, 75}},
    // Light yellow mount, rounded tops.
    {"sgr-demo5-small.jpg", 600.0 / 760, {75, 16, 378, 408, 85, 75}, {384, 15, 687, 407, 85, 75}},
    // Scanned inside the card: the prints reach the scan's edges.
    {"wiki-stereograph-card-small.jpg", 700.0 / 3643, {0, 0, 1817, 1573, 0, 0}, {1824, 0, 3642, 1573, 0, 0}},
    // Grey mount, rounded corners, a dark scanner background.
    {"sgr-sample-stereo.jpg", 1, {35, 10, 226, 211, 32, 32}, {231, 10, 425, 212, 32, 32}},
    // Scanned inside the card, on a light and on a dark background: the
    // prints' outer sides are the background's edge, not an edge inside them.
    {"wiki-stereograph-card-small.jpg", 700.0 / 3643, {0, 0, 1817, 1573, 0, 0}, {1824, 0, 3642, 1573, 0, 0}, 0.15,
     Color{226, 226, 222}},
    {"wiki-stereograph-card-small.jpg", 700.0 / 3643, {0, 0, 1817, 1573, 0, 0}, {1824, 0, 3642, 1573, 0, 0}, 0.15,
     Color{28, 28, 30}},
    // Yellow mount on a light background, an edge inside a print beside a
    // plain part of it taken for no side.
    {"sgr-demo3-small.jpg", 600.0 / 760, {58, 14, 370, 357, 156, 75}, {376, 17, 686, 361, 155, 75}, 0.15,
     Color{226, 226, 222}},
    {"sgr-demo3-small.jpg", 600.0 / 760, {58, 14, 370, 357, 156, 75}, {376, 17, 686, 361, 155, 75}},
    // A card on a dark background, the captions beside its prints and its
    // edge taken for neither print's side.
    {"sgr-demo1-small.jpg", 600.0 / 760, {65, 23, 376, 369, 156, 75}, {381, 23, 693, 369, 156, 75}, 0.15,
     Color{28, 28, 30}},
    // Turned scans: each print's turn from its straight sides, the cut
    // inside the turned print; its bottom found where the mount below it
    // differs from the mount beside it; the matching regions no wider than
    // the stereo base where plain mount and sky match at any offset.
    {"sgr-demo1-small.jpg", 600.0 / 760, {65, 23, 376, 369, 156, 75}, {381, 23, 693, 369, 156, 75}, 0.1,
     Color{28, 28, 30}, -2.5},
    {"sgr-demo5-small.jpg", 600.0 / 760, {75, 16, 378, 408, 85, 75}, {384, 15, 687, 407, 85, 75}, 0.1,
     Color{28, 28, 30}, 1.5},
    {"sgr-sample-stereo.jpg", 1, {35, 10, 226, 211, 32, 32}, {231, 10, 425, 212, 32, 32}, 0.1, Color{28, 28, 30},
     -2.5},
};

// The copy with the background around it.
TBitmap WithMargin(const TBitmap& scan, double margin, Color background, int& mx, int& my)
{
    mx = static_cast<int>(std::lround(scan.Width() * margin));
    my = static_cast<int>(std::lround(scan.Height() * margin));
    if (mx == 0 && my == 0) return scan.Share();
    TBitmap out;
    out.SetSize(scan.Width() + 2 * mx, scan.Height() + 2 * my);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x) {
            const int sx = x - mx, sy = y - my;
            const bool inside = sx >= 0 && sy >= 0 && sx < scan.Width() && sy < scan.Height();
            out.SetPixel(x, y, inside ? scan.Pixel(sx, sy) : background);
        }
    return out;
}

// A point of the scan turned counterclockwise by `degrees` about its
// middle, in the turned picture (`width` x `height`, the same middle).
struct Turn {
    double cos = 1, sin = 0;
    double cx = 0, cy = 0;  // the middles, pixel centres at whole numbers
    double tx = 0, ty = 0;
    testing::CardPoint operator()(double x, double y) const
    {
        const double dx = x - cx, dy = y - cy;
        return {tx + dx * cos + dy * sin, ty - dx * sin + dy * cos};
    }
};

// The scan turned (bilinear), on the background where it does not reach.
TBitmap Turned(const TBitmap& scan, double degrees, Color background, Turn& turn)
{
    const double t = degrees * 3.14159265358979323846 / 180;
    turn.cos = std::cos(t);
    turn.sin = std::sin(t);
    const int w = static_cast<int>(std::ceil(scan.Width() * std::fabs(turn.cos) + scan.Height() * std::fabs(turn.sin)));
    const int h = static_cast<int>(std::ceil(scan.Width() * std::fabs(turn.sin) + scan.Height() * std::fabs(turn.cos)));
    turn.cx = 0.5 * (scan.Width() - 1);
    turn.cy = 0.5 * (scan.Height() - 1);
    turn.tx = 0.5 * (w - 1);
    turn.ty = 0.5 * (h - 1);
    TBitmap out;
    out.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x - turn.tx, dy = y - turn.ty;
            const double sx = turn.cx + dx * turn.cos - dy * turn.sin, sy = turn.cy + dx * turn.sin + dy * turn.cos;
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            double sum[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const int px = x0 + (k & 1), py = y0 + (k >> 1);
                const double weight = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                const bool inside = px >= 0 && py >= 0 && px < scan.Width() && py < scan.Height();
                const Color c = inside ? scan.Pixel(px, py) : background;
                sum[0] += weight * c.r, sum[1] += weight * c.g, sum[2] += weight * c.b;
            }
            auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
            out.SetPixel(x, y, Color{level(sum[0]), level(sum[1]), level(sum[2])});
        }
    return out;
}

void PrintTo(const RealCard& c, std::ostream* out)
{
    *out << c.file << (c.margin > 0 ? " with background" : "");
    if (c.degrees != 0) *out << " turned " << c.degrees;
}

class RealCards : public ::testing::TestWithParam<RealCard> {};

TEST_P(RealCards, PhotographsCutInsideTheirPrints)
{
    const RealCard& c = GetParam();
    int mx = 0, my = 0;
    TBitmap scan =
        WithMargin(ReadJpegFile(std::string(ZORVEL_TEST_DATA) + "/cards/" + c.file), c.margin, c.background, mx, my);
    Turn turn;
    if (c.degrees != 0) scan = Turned(scan, c.degrees, c.background, turn);
    const CardPhotographs found = FindCardPhotographs(scan);
    for (const auto& [name, cut, mark] : {std::tuple{"left", found.left, c.left}, std::tuple{"right", found.right, c.right}}) {
        // The marks' pixel edges on the copy (pixel centres at whole numbers).
        const double x0 = mark[0] * c.scale - 0.5 + mx, y0 = mark[1] * c.scale - 0.5 + my;
        const double x1 = (mark[2] + 1) * c.scale - 0.5 + mx, y1 = (mark[3] + 1) * c.scale - 0.5 + my;
        testing::CardPrint print;
        // The cut's corners are in the turned scan's pixels, as the print's.
        print.corners = {turn(x0, y0), turn(x1, y0), turn(x1, y1), turn(x0, y1)};
        print.rx = mark[4] * c.scale;
        print.ry = mark[5] * c.scale;
        const testing::CutFit fit = Fit(cut, print);
        EXPECT_LE(fit.outside, 0.01) << name;
        EXPECT_GE(fit.coverage, 0.85) << name;
        EXPECT_EQ((name == std::string("left") ? found.leftPicture : found.rightPicture).Width(),
                  static_cast<int>(std::hypot(cut[1].x - cut[0].x, cut[1].y - cut[0].y)));
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, RealCards, ::testing::ValuesIn(kRealCards),
                         [](const ::testing::TestParamInfo<RealCard>& scan) {
                             std::string name = scan.param.file;
                             name = name.substr(0, name.find('.'));
                             if (scan.param.margin > 0)
                                 name += scan.param.background.r > 128 ? "_light_background" : "_dark_background";
                             if (scan.param.degrees != 0)
                             {
                                 std::ostringstream degrees;
                                 degrees << std::fabs(scan.param.degrees);
                                 name += (scan.param.degrees < 0 ? "_turned_minus_" : "_turned_") + degrees.str();
                             }
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A blank page, a single photograph (one print of a card cut out, one view
// of a camera's pair) or noise is not a card: refused with the reason.
TEST(FindCardPhotographs, RefusesAScanWithoutTwoPhotographs)
{
    TBitmap plain;
    plain.SetSize(1200, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1200; ++x) plain.SetPixel(x, y, Color{200, 180, 140});
    const TBitmap card = ReadJpegFile(std::string(ZORVEL_TEST_DATA) + "/cards/wiki-stereograph-card-small.jpg");
    TBitmap single;
    single.SetSize(340, 290);
    for (int y = 0; y < single.Height(); ++y)
        for (int x = 0; x < single.Width(); ++x) single.SetPixel(x, y, card.Pixel(5 + x, 5 + y));
    // A page of noise, and photographs from a camera (one view of a pair each).
    TBitmap noise;
    noise.SetSize(900, 500);
    std::uint32_t state = 12345;
    for (int y = 0; y < noise.Height(); ++y)
        for (int x = 0; x < noise.Width(); ++x) {
            state = state * 1664525u + 1013904223u;
            noise.SetPixel(x, y, Color{static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                                       static_cast<std::uint8_t>(state >> 8)});
        }
    const TBitmap rig = ReadJpegFile(std::string(ZORVEL_TEST_DATA) + "/realpairs/gopro-rig_l.jpg");
    const TBitmap handheld = ReadJpegFile(std::string(ZORVEL_TEST_DATA) + "/realpairs/3ds-sugarshack_r.jpg");
    const struct {
        const char* name;
        const TBitmap& scan;
        const char* message;
    } cases[] = {{"blank", plain, "No two photographs found on the card: the scan is blank"},
                 {"single photograph", single, "No two photographs found on the card"},
                 {"noise", noise, "No two photographs found on the card"},
                 {"a rig's left view", rig, "No two photographs found on the card"},
                 {"a 3DS's right view", handheld, "No two photographs found on the card"}};
    for (const auto& c : cases) {
        try {
            FindCardPhotographs(c.scan);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.name << ": " << error.what();
        }
    }
}

}  // namespace
}  // namespace zorvel::cards
