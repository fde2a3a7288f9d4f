#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "methods/Methods.h"
#include "methods/ViewingModel.h"
#include "platform/Bitmap.h"

// Measured quality of an anaglyph method on one stereo pair, under a viewing
// model.
namespace zorvel::methods {

struct QualityFigures {
    // Per eye: 100 x sum |Y(A) - Y(A made with the other view black)| / sum Y(A),
    // Y being the luminance that eye receives of the anaglyph A.
    double crosstalkLeftPct = 0;
    double crosstalkRightPct = 0;
    // CIEDE2000 between what each eye sees and the colour its own view holds,
    // over the pixels of both eyes together: mean and 95th percentile.
    double deltaEMean = 0;
    double deltaEP95 = 0;
    // Mean |L*(left eye) - L*(right eye)| over the pixels.
    double rivalryMean = 0;
};

// Makes width anaglyph pixels from a left and a right row (32-bit 0x00RRGGBB).
using AnaglyphRowMaker =
    std::function<void(const std::uint32_t* left, const std::uint32_t* right, std::uint32_t* out, int width)>;

// Both pictures must have the same size. The makers are called from
// `threads` threads at once, each on its own rows.
QualityFigures EvaluateAnaglyph(const TBitmap& left, const TBitmap& right, const AnaglyphRowMaker& make,
                                const ViewingModel& model);
// Several methods on one pair: each view's colours are put into CIELAB once.
std::vector<QualityFigures> EvaluateAnaglyphs(const TBitmap& left, const TBitmap& right,
                                              const std::vector<AnaglyphRowMaker>& makers,
                                              const ViewingModel& model, int threads = 1);

// The figures of several methods on one pair, given a band of rows at a
// time, so that neither picture need be whole in memory: the sums over the
// bands are those over the whole pictures. The makers are called from
// `threads` threads at once, each on its own rows.
class AnaglyphEvaluation {
public:
    AnaglyphEvaluation(std::vector<AnaglyphRowMaker> makers, const ViewingModel& model, int threads);
    AnaglyphEvaluation(const AnaglyphEvaluation&) = delete;
    AnaglyphEvaluation& operator=(const AnaglyphEvaluation&) = delete;
    ~AnaglyphEvaluation();

    // Adds every row of two bands of the same size.
    void AddRows(const TBitmap& left, const TBitmap& right);
    // One a maker, over the rows added so far.
    std::vector<QualityFigures> Figures() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One row of the report of --evaluate.
struct MethodQuality {
    std::string method;
    std::string glasses;
    QualityFigures figures;
};

// Every method of the table for the glasses, made by its own kernel, seen
// through the glasses' viewing model; with the user's weights, a last row
// named "matrix" for them.
// EvaluateMethods given a band of rows at a time (AnaglyphEvaluation).
class MethodEvaluation {
public:
    MethodEvaluation(Glasses glasses, const std::optional<MethodMatrix>& userMatrix, int threads);

    void AddRows(const TBitmap& left, const TBitmap& right) { evaluation_.AddRows(left, right); }
    std::size_t MethodCount() const { return rows_.size(); }
    std::vector<MethodQuality> Result() const;

private:
    MethodEvaluation(std::pair<std::vector<MethodQuality>, std::vector<AnaglyphRowMaker>> rows, Glasses glasses,
                     int threads);

    std::vector<MethodQuality> rows_;
    AnaglyphEvaluation evaluation_;
};

std::vector<MethodQuality> EvaluateMethods(const TBitmap& left, const TBitmap& right, Glasses glasses,
                                           const std::optional<MethodMatrix>& userMatrix, int threads);

}  // namespace zorvel::methods
