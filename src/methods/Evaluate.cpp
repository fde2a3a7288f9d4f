#include "methods/Evaluate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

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
    void Merge(const DeltaEHistogram& other)
    {
        sum_ += other.sum_;
        count_ += other.count_;
        for (int i = 0; i <= kBins; ++i) bins_[i] += other.bins_[i];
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

// One method's sums over some rows.
struct Sums {
    DeltaEHistogram deltaE;
    double seen[2] = {0, 0};
    double ghost[2] = {0, 0};
    double rivalry = 0;

    void Merge(const Sums& other)
    {
        deltaE.Merge(other.deltaE);
        for (int e = 0; e < 2; ++e) {
            seen[e] += other.seen[e];
            ghost[e] += other.ghost[e];
        }
        rivalry += other.rivalry;
    }
};

void EvaluateRows(const TBitmap& left, const TBitmap& right, const std::vector<AnaglyphRowMaker>& makers,
                  const ViewingModel& model, int firstRow, int endRow, std::vector<Sums>& sums)
{
    const int width = left.Width();
    const std::vector<std::uint32_t> black(static_cast<std::size_t>(width), 0);
    std::vector<std::uint32_t> both(width), leftOnly(width), rightOnly(width);
    std::vector<Lab> leftView(width), rightView(width);
    const Xyz whites[2] = {model.EyeWhite(Eye::Left), model.EyeWhite(Eye::Right)};

    for (int y = firstRow; y < endRow; ++y) {
        const std::uint32_t* l = left.Row(y);
        const std::uint32_t* r = right.Row(y);
        for (int x = 0; x < width; ++x) {
            leftView[x] = ViewingModel::ViewLab(UnpackColor(l[x]));
            rightView[x] = ViewingModel::ViewLab(UnpackColor(r[x]));
        }
        for (std::size_t m = 0; m < makers.size(); ++m) {
            makers[m](l, r, both.data(), width);
            makers[m](l, black.data(), leftOnly.data(), width);
            makers[m](black.data(), r, rightOnly.data(), width);
            Sums& s = sums[m];
            for (int x = 0; x < width; ++x) {
                const Color a = UnpackColor(both[x]);
                const Xyz seen[2] = {model.Seen(Eye::Left, a), model.Seen(Eye::Right, a)};
                const double alone[2] = {model.Seen(Eye::Left, UnpackColor(leftOnly[x])).y,
                                         model.Seen(Eye::Right, UnpackColor(rightOnly[x])).y};
                Lab lab[2];
                for (int e = 0; e < 2; ++e) {
                    s.seen[e] += seen[e].y;
                    s.ghost[e] += std::fabs(seen[e].y - alone[e]);
                    lab[e] = XyzToLab(seen[e], whites[e]);
                }
                s.deltaE.Add(Ciede2000(lab[0], leftView[x]));
                s.deltaE.Add(Ciede2000(lab[1], rightView[x]));
                s.rivalry += std::fabs(lab[0].l - lab[1].l);
            }
        }
    }
}

}  // namespace

struct AnaglyphEvaluation::State {
    std::vector<AnaglyphRowMaker> makers;
    ViewingModel model;
    int threads;
    std::vector<std::vector<Sums>> parts;  // per thread, per method
    double pixels = 0;
};

AnaglyphEvaluation::AnaglyphEvaluation(std::vector<AnaglyphRowMaker> makers, const ViewingModel& model, int threads)
    : state_(std::make_unique<State>(State{std::move(makers), model, std::max(1, threads), {}, 0}))
{
    state_->parts.assign(static_cast<std::size_t>(state_->threads), std::vector<Sums>(state_->makers.size()));
}

AnaglyphEvaluation::~AnaglyphEvaluation() = default;

void AnaglyphEvaluation::AddRows(const TBitmap& left, const TBitmap& right)
{
    State& st = *state_;
    const int height = left.Height();
    const int threads = std::clamp(st.threads, 1, std::max(1, height));
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(EvaluateRows, std::cref(left), std::cref(right), std::cref(st.makers), std::cref(st.model),
                             height * t / threads, height * (t + 1) / threads, std::ref(st.parts[t]));
    EvaluateRows(left, right, st.makers, st.model, 0, height / threads, st.parts[0]);
    for (std::thread& worker : workers) worker.join();
    st.pixels += static_cast<double>(left.Width()) * height;
}

std::vector<QualityFigures> AnaglyphEvaluation::Figures() const
{
    const State& st = *state_;
    std::vector<QualityFigures> figures(st.makers.size());
    for (std::size_t m = 0; m < st.makers.size(); ++m) {
        Sums s = st.parts[0][m];
        for (std::size_t t = 1; t < st.parts.size(); ++t) s.Merge(st.parts[t][m]);
        QualityFigures& f = figures[m];
        f.crosstalkLeftPct = s.seen[0] > 0 ? 100 * s.ghost[0] / s.seen[0] : 0;
        f.crosstalkRightPct = s.seen[1] > 0 ? 100 * s.ghost[1] / s.seen[1] : 0;
        f.deltaEMean = s.deltaE.Mean();
        f.deltaEP95 = s.deltaE.Percentile(0.95);
        f.rivalryMean = st.pixels > 0 ? s.rivalry / st.pixels : 0;
    }
    return figures;
}

std::vector<QualityFigures> EvaluateAnaglyphs(const TBitmap& left, const TBitmap& right,
                                              const std::vector<AnaglyphRowMaker>& makers,
                                              const ViewingModel& model, int threads)
{
    AnaglyphEvaluation evaluation(makers, model, threads);
    evaluation.AddRows(left, right);
    return evaluation.Figures();
}

namespace {

// The rows of the report, named, and the kernels that make them.
std::pair<std::vector<MethodQuality>, std::vector<AnaglyphRowMaker>> MethodRows(
    Glasses glasses, const std::optional<MethodMatrix>& userMatrix)
{
    const char* glassesName = InfoOf(glasses).name;
    std::vector<MethodQuality> rows;
    std::vector<AnaglyphRowMaker> makers;
    auto add = [&](const std::string& name, const MethodSettings& settings) {
        auto kernel = std::make_shared<const AnaglyphKernel>(settings);
        makers.push_back([kernel](const std::uint32_t* l, const std::uint32_t* r, std::uint32_t* out, int width) {
            kernel->Run(l, r, out, width);
        });
        rows.push_back(MethodQuality{name, glassesName, {}});
    };
    for (const MethodInfo& method : AllMethods()) add(method.name, MethodSettings{&method, glasses, std::nullopt});
    if (userMatrix) add("matrix", MethodSettings{&AllMethods()[0], glasses, userMatrix});
    return {std::move(rows), std::move(makers)};
}

}  // namespace

MethodEvaluation::MethodEvaluation(Glasses glasses, const std::optional<MethodMatrix>& userMatrix, int threads)
    : MethodEvaluation(MethodRows(glasses, userMatrix), glasses, threads)
{
}

MethodEvaluation::MethodEvaluation(std::pair<std::vector<MethodQuality>, std::vector<AnaglyphRowMaker>> rows,
                                   Glasses glasses, int threads)
    : rows_(std::move(rows.first)), evaluation_(std::move(rows.second), ViewingModel::ForGlasses(glasses), threads)
{
}

std::vector<MethodQuality> MethodEvaluation::Result() const
{
    std::vector<MethodQuality> rows = rows_;
    const std::vector<QualityFigures> figures = evaluation_.Figures();
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].figures = figures[i];
    return rows;
}

std::vector<MethodQuality> EvaluateMethods(const TBitmap& left, const TBitmap& right, Glasses glasses,
                                           const std::optional<MethodMatrix>& userMatrix, int threads)
{
    MethodEvaluation evaluation(glasses, userMatrix, threads);
    evaluation.AddRows(left, right);
    return evaluation.Result();
}

QualityFigures EvaluateAnaglyph(const TBitmap& left, const TBitmap& right, const AnaglyphRowMaker& make,
                                const ViewingModel& model)
{
    return EvaluateAnaglyphs(left, right, {make}, model).front();
}

}  // namespace zorvel::methods
