// zorvel-cli with --align, --window auto, --card and --report, run as a
// process on pairs with known offsets, turns and scales.

#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "align/Align.h"
#include "align/AlignedPair.h"
#include "CliTestSupport.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "support/CardGeometry.h"
#include "support/SyntheticCard.h"
#include "support/SyntheticStereo.h"

namespace zorvel::testing {
namespace {

// A field of a one-line JSON object: the text after "key": up to the next
// comma or brace at its level (numbers, strings, arrays); "" when missing.
std::string Field(const std::string& json, const std::string& key)
{
    const std::string marker = "\"" + key + "\":";
    const std::size_t at = json.find(marker);
    if (at == std::string::npos) return "";
    std::size_t end = at + marker.size();
    int depth = 0;
    bool inString = false;
    for (; end < json.size(); ++end) {
        const char c = json[end];
        if (inString) {
            if (c == '\\') ++end;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '[' || c == '{') ++depth;
        else if ((c == ']' || c == '}') && depth > 0) --depth;
        else if ((c == ',' || c == '}') && depth == 0) break;
    }
    return json.substr(at + marker.size(), end - at - marker.size());
}

double Number(const std::string& json, const std::string& key)
{
    const std::string text = Field(json, key);
    EXPECT_FALSE(text.empty()) << key << " missing in " << json;
    return std::strtod(text.c_str(), nullptr);
}

StereoTruth Truth(double dy, double rotationDeg, double scale, double disparity)
{
    StereoTruth t;
    t.dy = dy;
    t.rotationDeg = rotationDeg;
    t.scale = scale;
    t.disparity = disparity;
    return t;
}

// The result is the recipe on the aligned views: red from the left view cut
// to the common area, green and blue from the right view resampled onto it,
// pixel for pixel; the report gives what was found.
TEST(ZorvelCliAlign, AlignedPairAndItsReport)
{
    const TempFolder folder;
    const StereoTruth truth = Truth(14, 1.2, 1.015, 0.02);
    TBitmap left, right;
    MakeStereoPair(640, 440, truth, SceneStyle{}, left, right);
    WriteBmp32File(left, folder / "l.bmp");
    WriteBmp32File(right, folder / "r.bmp");

    const Outcome run = RunCli({folder / "l.bmp", folder / "r.bmp", "-q", "-o", folder / "out.bmp", "--align", "--report",
                                folder / "report.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const align::Alignment found = align::EstimateAlignment(left, right);
    const align::AlignedPair aligned = align::ApplyAlignment(left, right, found, 0, 1);
    const TBitmap result = ReadBmpFile(folder / "out.bmp");
    ASSERT_EQ(result.Width(), aligned.left.Width());
    ASSERT_EQ(result.Height(), aligned.left.Height());
    EXPECT_LT(result.Height(), 440 - 14);
    for (int y = 0; y < result.Height(); ++y)
        for (int x = 0; x < result.Width(); ++x) {
            const Color l = aligned.left.Pixel(x, y), r = aligned.right.Pixel(x, y);
            ASSERT_EQ(result.Pixel(x, y), (Color{l.r, r.g, r.b})) << x << "," << y;
        }

    const std::string report = ReadText(folder / "report.jsonl");
    ASSERT_EQ(report.back(), '\n');
    EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line";
    EXPECT_EQ(Field(report, "left"), "\"" + folder / "l.bmp" + "\"");
    EXPECT_EQ(Field(report, "right"), "\"" + folder / "r.bmp" + "\"");
    EXPECT_EQ(Field(report, "output"), "\"" + folder / "out.bmp" + "\"");
    EXPECT_EQ(Field(report, "status"), "\"ok\"");
    EXPECT_GE(Number(report, "seconds"), 0);
    EXPECT_NEAR(Number(report, "dy_px"), 14, 0.3);
    EXPECT_NEAR(Number(report, "rotation_deg"), 1.2, 0.05);
    EXPECT_NEAR(Number(report, "scale"), 1.015, 0.001);
    EXPECT_GE(Number(report, "matches"), 40);
    EXPECT_LE(Number(report, "residual_dy_rms_px"), 0.5);
    // The check on points the fit was not made from: the 14 rows of offset
    // are gone from them too.
    EXPECT_GE(Number(report, "held_out_matches"), 10);
    EXPECT_GE(Number(report, "matches_found"), Number(report, "matches"));
    EXPECT_NEAR(Number(report, "held_out_dy_before_px"), 14, 3);
    EXPECT_LE(Number(report, "held_out_dy_px"), 0.3);
    EXPECT_EQ(Field(report, "window_shift_px"), "") << "only with --window auto";
}

// A blank picture gives no fit: the pair fails, unless --align=try, which
// makes it as without --align and warns. Either way the report says so.
TEST(ZorvelCliAlign, NoFitFailsOrIsMadeUnaligned)
{
    const TempFolder folder;
    TBitmap scene, unused, blank;
    MakeStereoPair(400, 300, Truth(0, 0, 1, 0.01), SceneStyle{}, scene, unused);
    blank.SetSize(400, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) blank.SetPixel(x, y, Color{90, 90, 90});
    WriteBmp32File(scene, folder / "l.bmp");
    WriteBmp32File(blank, folder / "r.bmp");
    const std::string names = folder / "l.bmp" + " + " + folder / "r.bmp";

    const Outcome strict = RunCli({folder / "l.bmp", folder / "r.bmp", "-q", "-o", folder / "strict.bmp", "--align",
                                   "--report", folder / "report.jsonl"});
    EXPECT_EQ(strict.status, 1);
    ASSERT_EQ(strict.ErrorLines().size(), 1u) << strict.err;
    EXPECT_EQ(strict.ErrorLines()[0].rfind("zorvel-cli: " + names + ": No alignment found", 0), 0u) << strict.err;
    EXPECT_FALSE(Exists(folder / "strict.bmp"));

    const Outcome tried = RunCli({folder / "l.bmp", folder / "r.bmp", "-q", "-o", folder / "tried.bmp", "--align=try",
                                  "--report", folder / "report.jsonl"});
    EXPECT_EQ(tried.status, 0);
    ASSERT_EQ(tried.ErrorLines().size(), 1u) << tried.err;
    EXPECT_EQ(tried.ErrorLines()[0].rfind("zorvel-cli: " + names + ": warning: No alignment found", 0), 0u)
        << tried.err;
    const Outcome plain = RunCli({folder / "l.bmp", folder / "r.bmp", "-q", "-o", folder / "plain.bmp"});
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(ReadBytes(folder / "tried.bmp"), ReadBytes(folder / "plain.bmp"));

    const std::string report = ReadText(folder / "report.jsonl");
    const std::size_t split = report.find('\n') + 1;
    const std::string failed = report.substr(0, split), unaligned = report.substr(split);
    EXPECT_EQ(Field(failed, "status"), "\"failed\"");
    EXPECT_EQ(Field(failed, "reason").rfind("\"No alignment found", 0), 0u) << failed;
    EXPECT_EQ(Field(failed, "dy_px"), "");
    EXPECT_EQ(Field(unaligned, "status"), "\"ok\"");
    EXPECT_EQ(Field(unaligned, "aligned"), "\"no\"");
    EXPECT_EQ(Field(unaligned, "dy_px"), "");
}

// --window auto puts the nearest point on the screen, or the margin behind
// it, and warns when the depth range is more than 1/30 of the width.
TEST(ZorvelCliAlign, StereoWindow)
{
    const TempFolder folder;
    struct Case {
        double disparity;
        int margin;
        bool warns;
    } const cases[] = {{0.02, 0, false}, {0.02, 10, false}, {0.05, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disparity);
        TBitmap left, right;
        MakeStereoPair(640, 440, Truth(-6, -0.8, 1, c.disparity), SceneStyle{}, left, right);
        WriteBmp32File(left, folder / "l.bmp");
        WriteBmp32File(right, folder / "r.bmp");
        std::remove((folder / "report.jsonl").c_str());
        const Outcome run = RunCli({folder / "l.bmp", folder / "r.bmp", "-q", "-o", folder / "out.bmp", "--window", "auto",
                                    "--window-margin", std::to_string(c.margin), "--report", folder / "report.jsonl"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("warning: the disparity range is") != std::string::npos, c.warns) << run.err;
        const std::string report = ReadText(folder / "report.jsonl");
        const int width = ReadBmpFile(folder / "out.bmp").Width();
        // The nearest point (the scene's nearest: disparity -d of the width) moves to the margin.
        EXPECT_NEAR(Number(report, "disparity_near_pct"), c.margin / 10.0, 0.1);
        EXPECT_NEAR(Number(report, "window_shift_px"), -c.disparity * 640 - c.margin / 1000.0 * 640, 3);
        // From the 1st to the 99th percentile of the matches: a little less than the scene's whole range.
        EXPECT_NEAR(Number(report, "disparity_range_pct"), c.disparity * 640 / width * 100,
                    0.12 * c.disparity * 640 / width * 100);
        EXPECT_NEAR(Number(report, "disparity_far_pct") - Number(report, "disparity_near_pct"),
                    Number(report, "disparity_range_pct"), 0.011);
    }
}

// A card scan: the report gives where both photographs were cut: inside
// each print, below its rounded top, covering most of it.
TEST(ZorvelCliAlign, CardScan)
{
    const TempFolder folder;
    CardLayout layout;
    layout.scanWidth = 1200;
    layout.scanHeight = 620;
    layout.leftWidth = 470;
    layout.leftHeight = 450;
    layout.rightWidth = 450;
    layout.rightHeight = 460;
    layout.gutter = 40;
    layout.tiltDeg = -1.5;
    layout.truth = Truth(0, 0.7, 1, 0.02);
    const SyntheticCardScan card = MakeCardScan(layout);
    WriteBmp32File(card.scan, folder / "card.bmp");

    const Outcome run = RunCli({"--card", folder / "card.bmp", "-q", "-o", folder / "out.bmp", "--report",
                                folder / "report.jsonl"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = ReadText(folder / "report.jsonl");
    EXPECT_EQ(Field(report, "scan"), "\"" + folder / "card.bmp" + "\"");
    EXPECT_EQ(Field(report, "status"), "\"ok\"");
    EXPECT_NEAR(Number(report, "card_tilt_deg"), -1.5, 0.2);
    EXPECT_NEAR(Number(report, "rotation_deg"), 0.7, 0.1);
    for (const auto& [key, truth, width] :
         {std::tuple{"left_photo", card.left, layout.leftWidth}, std::tuple{"right_photo", card.right, layout.rightWidth}}) {
        std::string corners = Field(report, key);
        for (char& ch : corners)
            if (ch == '[' || ch == ']' || ch == ',') ch = ' ';
        std::istringstream in(corners);
        std::array<CardPoint, 4> cut;
        for (CardPoint& point : cut) ASSERT_TRUE(in >> point.x >> point.y) << key << ": " << Field(report, key);
        CardPrint print;
        for (std::size_t i = 0; i < 4; ++i) print.corners[i] = {truth[i].x, truth[i].y};
        print.rx = print.ry = 0.08 * width;  // as MakeCardScan rounds them
        const CutFit fit = MeasureCut(cut, print);
        EXPECT_LE(fit.outside, 0.01) << key;
        EXPECT_GE(fit.coverage, 0.85) << key;
    }
    EXPECT_TRUE(Exists(folder / "out.bmp"));
}

}  // namespace
}  // namespace zorvel::testing
