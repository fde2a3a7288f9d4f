#include "methods/Evaluate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zorvel::methods {

namespace {

// The 95th percentile comes from a histogram of bins 0.01 wide, so that a
// picture of any size needs no list of its differences.
constexpr double kBinWidth = 0.01;
constexpr int kBins = 30000;

class DeltaEHistogram {
public:
    DeltaEHistogram() : bins_(kBins + 1, 0) {}
    void Add(double deltaE)
    {
        sum_ += deltaE;
        ++count_;
        ++bins_[std::min(static_cast<int>(deltaE / kBinWidth), kBins)];
    }
    double Mean() const { return count_ ? sum_ / count_ : 0; }
    // The upper edge of the bin holding the percentile.
    double Percentile(double fraction) const
    {
        if (count_ == 0) return 0;
        const auto rank = static_cast<std::uint64_t>(std::ceil(fraction * count_));
        std::uint64_t seen = 0;
        for (int i = 0; i <= kBins; ++i) {
            seen += bins_[i];
            if (seen >= rank) return (i + 1) * kBinWidth;
        }
        return (kBins + 1) * kBinWidth;
    }

private:
    std::vector<std::uint64_t> bins_;
    double sum_ = 0;
    std::uint64_t count_ = 0;
};

double LuminanceSeen(const ViewingModel& model, Eye eye, std::uint32_t pixel)
{
    return model.Seen(eye, UnpackColor(pixel)).y;
}

}  // namespace

QualityFigures EvaluateAnaglyph(const TBitmap& left, const TBitmap& right, const AnaglyphRowMaker& make,
                                const ViewingModel& model)
{
    const int width = left.Width();
    const std::vector<std::uint32_t> black(static_cast<std::size_t>(width), 0);
    std::vector<std::uint32_t> both(width), leftOnly(width), rightOnly(width);

    DeltaEHistogram deltaE;
    double seenLeft = 0, seenRight = 0, ghostLeft = 0, ghostRight = 0, rivalry = 0;
    for (int y = 0; y < left.Height(); ++y) {
        const std::uint32_t* l = left.Row(y);
        const std::uint32_t* r = right.Row(y);
        make(l, r, both.data(), width);
        make(l, black.data(), leftOnly.data(), width);
        make(black.data(), r, rightOnly.data(), width);
        for (int x = 0; x < width; ++x) {
            const Color a = UnpackColor(both[x]);
            const Xyz toLeft = model.Seen(Eye::Left, a);
            const Xyz toRight = model.Seen(Eye::Right, a);
            seenLeft += toLeft.y;
            seenRight += toRight.y;
            ghostLeft += std::fabs(toLeft.y - LuminanceSeen(model, Eye::Left, leftOnly[x]));
            ghostRight += std::fabs(toRight.y - LuminanceSeen(model, Eye::Right, rightOnly[x]));

            const Lab labLeft = XyzToLab(toLeft, model.EyeWhite(Eye::Left));
            const Lab labRight = XyzToLab(toRight, model.EyeWhite(Eye::Right));
            deltaE.Add(Ciede2000(labLeft, ViewingModel::ViewLab(UnpackColor(l[x]))));
            deltaE.Add(Ciede2000(labRight, ViewingModel::ViewLab(UnpackColor(r[x]))));
            rivalry += std::fabs(labLeft.l - labRight.l);
        }
    }

    QualityFigures figures;
    const double pixels = static_cast<double>(width) * left.Height();
    figures.crosstalkLeftPct = seenLeft > 0 ? 100 * ghostLeft / seenLeft : 0;
    figures.crosstalkRightPct = seenRight > 0 ? 100 * ghostRight / seenRight : 0;
    figures.deltaEMean = deltaE.Mean();
    figures.deltaEP95 = deltaE.Percentile(0.95);
    figures.rivalryMean = pixels > 0 ? rivalry / pixels : 0;
    return figures;
}

}  // namespace zorvel::methods
