#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "align/Align.h"
#include "align/Card.h"
#include "support/SyntheticCard.h"

namespace zorvel::align {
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

// Each corner found within 2 % of the photograph's size of the true one,
// and the photographs cut out aligned as a pair.
TEST_P(CardScans, PhotographsFoundAndAligned)
{
    const CardLayout& layout = GetParam().layout;
    const SyntheticCardScan card = MakeCardScan(layout);
    const TBitmap scan = testing::ThroughJpeg(card.scan, 85);

    const CardPhotographs found = FindCardPhotographs(scan);

    EXPECT_NEAR(found.tiltDegrees, layout.tiltDeg, 0.2);
    const struct {
        const char* name;
        const PhotoCorners& corners;
        const std::array<testing::CardCorner, 4>& truth;
        double size;
    } photos[] = {{"left", found.left, card.left, double(std::max(layout.leftWidth, layout.leftHeight))},
                  {"right", found.right, card.right, double(std::max(layout.rightWidth, layout.rightHeight))}};
    for (const auto& photo : photos)
        for (int i = 0; i < 4; ++i) {
            const double miss = std::hypot(photo.corners[static_cast<std::size_t>(i)].x - photo.truth[i].x,
                                           photo.corners[static_cast<std::size_t>(i)].y - photo.truth[i].y);
            EXPECT_LE(miss, 0.02 * photo.size) << photo.name << " corner " << i;
        }

    const Alignment aligned = EstimateAlignment(found.leftPicture, found.rightPicture);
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

TEST(FindCardPhotographs, RefusesAScanWithoutTwoPhotographs)
{
    TBitmap plain;
    plain.SetSize(1200, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1200; ++x) plain.SetPixel(x, y, Color{200, 180, 140});
    EXPECT_THROW(FindCardPhotographs(plain), PlatformError);
}

}  // namespace
}  // namespace zorvel::align
