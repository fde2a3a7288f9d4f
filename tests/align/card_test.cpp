#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "align/Align.h"
#include "align/Card.h"
#include "support/SyntheticCard.h"

namespace zorvel::align {
namespace {

using testing::CardSpec;
using testing::MakeCardScan;
using testing::SyntheticCardScan;

struct CardCase {
    std::string name;
    CardSpec spec;
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

class CardScans : public ::testing::TestWithParam<CardCase> {};

// Each corner found within 2 % of the photograph's size of the true one,
// and the photographs cut out aligned as a pair.
TEST_P(CardScans, PhotographsFoundAndAligned)
{
    const CardSpec& spec = GetParam().spec;
    const SyntheticCardScan card = MakeCardScan(spec);
    const TBitmap scan = testing::ThroughJpeg(card.scan, 85);

    const CardPhotographs found = FindCardPhotographs(scan);

    EXPECT_NEAR(found.tiltDegrees, spec.tiltDeg, 0.2);
    const struct {
        const char* name;
        const PhotoCorners& corners;
        const std::array<testing::CardCorner, 4>& truth;
        double size;
    } photos[] = {{"left", found.left, card.left, double(std::max(spec.leftWidth, spec.leftHeight))},
                  {"right", found.right, card.right, double(std::max(spec.rightWidth, spec.rightHeight))}};
    for (const auto& photo : photos)
        for (int i = 0; i < 4; ++i) {
            const double miss = std::hypot(photo.corners[static_cast<std::size_t>(i)].x - photo.truth[i].x,
                                           photo.corners[static_cast<std::size_t>(i)].y - photo.truth[i].y);
            EXPECT_LE(miss, 0.02 * photo.size) << photo.name << " corner " << i;
        }

    const Alignment aligned = EstimateAlignment(found.leftPicture, found.rightPicture);
    EXPECT_NEAR(aligned.RotationDegrees(), spec.truth.rotationDeg, 0.1);
    EXPECT_LE(aligned.residualDyRmsPx, 0.5);
}

CardSpec Spec(double tilt, std::uint32_t mount, int leftWidth, int rightWidth, double turn, std::uint32_t seed)
{
    CardSpec spec;
    spec.tiltDeg = tilt;
    spec.mount = mount;
    spec.leftWidth = leftWidth;
    spec.rightWidth = rightWidth;
    spec.truth.rotationDeg = turn;
    spec.truth.disparity = 0.02;
    spec.seed = seed;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(Cases, CardScans,
                         ::testing::Values(CardCase{"Upright", Spec(0, 0xC8B48C, 620, 600, 0, 3)},
                                           CardCase{"TiltedLeft2", Spec(2, 0x9AA58A, 600, 640, 1, 4)},
                                           CardCase{"TiltedRight2", Spec(-2, 0xD9C9A0, 640, 580, -1.5, 5)},
                                           CardCase{"DarkMount", Spec(1.2, 0x50463C, 610, 610, 0.5, 6)}),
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
