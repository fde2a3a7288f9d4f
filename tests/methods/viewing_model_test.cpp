#include <gtest/gtest.h>

#include <optional>

#include "methods/ViewingModel.h"

namespace zorvel::methods {
namespace {

const Color kSampleColours[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},    {0, 255, 0},   {0, 0, 255},
                                {128, 128, 128}, {200, 120, 40},  {30, 160, 220}, {250, 230, 5}, {12, 3, 90}};

TEST(ViewingModel, WithoutGlassesEachEyeSeesTheSrgbColour)
{
    const ViewingModel bare(ClearFilter(), ClearFilter());
    for (Eye eye : {Eye::Left, Eye::Right})
        for (Color c : kSampleColours) {
            const double deltaE = Ciede2000(bare.SeenLab(eye, c), ViewingModel::ViewLab(c));
            EXPECT_LT(deltaE, 1e-6) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        }
}

TEST(ViewingModel, BlackStaysBlackAndWhiteIsTheAdaptedWhite)
{
    for (const GlassesInfo& info : kGlasses) {
        const char* glasses = info.name;
        const auto model = std::optional(ViewingModel::ForGlasses(info.glasses));
        for (Eye eye : {Eye::Left, Eye::Right}) {
            const Xyz black = model->Seen(eye, Color{0, 0, 0});
            EXPECT_EQ(black.x, 0.0) << glasses;
            EXPECT_EQ(black.y, 0.0) << glasses;
            EXPECT_EQ(black.z, 0.0) << glasses;
            const Lab white = model->SeenLab(eye, Color{255, 255, 255});
            EXPECT_NEAR(white.l, 100, 1e-9) << glasses;
            EXPECT_NEAR(white.a, 0, 1e-9) << glasses;
            EXPECT_NEAR(white.b, 0, 1e-9) << glasses;
        }
    }
}

// Each lens passes its eye's channels and holds back most of the others':
// luminance of a full channel through each lens, own channels against foreign.
TEST(ViewingModel, EachLensSeparatesItsChannels)
{
    struct Case {
        Glasses glasses;
        bool leftOwns[3];  // R, G, B
    };
    const Case cases[] = {{Glasses::RedCyan, {true, false, false}},
                          {Glasses::GreenMagenta, {false, true, false}},
                          {Glasses::AmberBlue, {true, true, false}}};
    const Color primaries[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (const Case& c : cases) {
        const auto model = std::optional(ViewingModel::ForGlasses(c.glasses));
        for (Eye eye : {Eye::Left, Eye::Right}) {
            double own = 0, foreign = 0;
            for (int channel = 0; channel < 3; ++channel) {
                const double y = model->Seen(eye, primaries[channel]).y;
                if (c.leftOwns[channel] == (eye == Eye::Left))
                    own += y;
                else
                    foreign = std::max(foreign, y);
            }
            EXPECT_GT(own, 5 * foreign) << InfoOf(c.glasses).name << " eye " << static_cast<int>(eye);
        }
    }
}

TEST(ViewingModel, FilterTablesAreInterpolatedAndHeldAtTheirEnds)
{
    double percent[spectral::kFilterSamples];
    for (int i = 0; i < spectral::kFilterSamples; ++i) percent[i] = i;  // i % at 400 + 10 i nm
    const Transmittance t = FilterFromTable(percent);
    EXPECT_DOUBLE_EQ(t[0], 0.0);            // 380 nm: held at the 400 nm value
    EXPECT_DOUBLE_EQ(t[4], 0.0);            // 400 nm
    EXPECT_DOUBLE_EQ(t[5], 0.005);          // 405 nm: half way to 1 %
    EXPECT_DOUBLE_EQ(t[64], 0.30);          // 700 nm
    EXPECT_DOUBLE_EQ(t[80], 0.30);          // 780 nm: held
}

}  // namespace
}  // namespace zorvel::methods
