/*
 * Makes an anaglyph from two pictures after aligning them, or from the two photographs cut from
 * one stereograph card scan. ReadBoth loads the pair, and align::EstimateAlignment fits them.
 * MakeFromAligned then places the stereo window, records disparities and warnings in AlignedFacts,
 * and streams the aligned rows to MakeAnaglyphFromRows. If no alignment is found in Try mode, the
 * pair is made unaligned instead, with the reason kept as a warning. AlignedFacts::AddTo writes
 * the gathered facts to a report line.
 */
#include "cli/AlignedRun.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "align/AlignedPair.h"
#include "cli/PairRun.h"
#include "cli/PictureInput.h"
#include "platform/FileIO.h"

namespace zorvel::cli {

namespace {

// The usual comfort limit of a stereo picture's disparity range: 1/30 of the width.
constexpr double kComfortRangePct = 100.0 / 30;

// Both pictures, on two threads when allowed; the left one's error first, as
// the window reports it.
void ReadBoth(const PairNames& pair, int threads, TBitmap& left, TBitmap& right)
{
    // Both branches fill this, and it is checked only after the left error, so when both reads
    // fail the left error is the one thrown.
    std::exception_ptr rightError;
    auto readRight = [&] {
        try {
            right = ReadWholePicture(pair.right);
        } catch (...) {
            rightError = std::current_exception();
        }
    };
    // The helper is always joined before any rethrow; a std::thread destroyed while still joinable
    // would terminate the program.
    if (threads >= 2) {
        std::thread helper(readRight);
        std::exception_ptr leftError;
        try {
            left = ReadWholePicture(pair.left);
        } catch (...) {
            leftError = std::current_exception();
        }
        helper.join();
        if (leftError) std::rethrow_exception(leftError);
    } else {
        // Here a failure reading the left picture throws before the right one is read at all.
        left = ReadWholePicture(pair.left);
        readRight();
    }
    if (rightError) std::rethrow_exception(rightError);
}

// Aligns the two views and makes the result from them; fills facts.
void MakeFromAligned(const TBitmap& left, const TBitmap& right, const align::Alignment& alignment,
                     const std::string& output, const RecipeSettings& recipe, const AlignSettings& settings,
                     int threads, ProgressLine& progress, int slot, const OutputSettings& results,
                     AlignedFacts& facts)
{
    facts.aligned = true;
    facts.alignment = alignment;
    facts.dyPx = align::DyPixels(alignment, left.Height(), right.Height());
    // The stereo window: the nearest matched point on the screen plane, or
    // the margin behind it.
    if (settings.windowAuto)
        facts.windowShiftPx = alignment.nearDisparity - settings.windowMarginPerMille / 1000.0 * left.Width();
    const align::AlignedRows rows(left, right, alignment, facts.windowShiftPx);
    // Percentages of the aligned width after the shift: with the shift of 30 and width 2000, near
    // 40 gives 10 / 2000 * 100 = 0.5 %.
    facts.disparityNearPct = (alignment.nearDisparity - facts.windowShiftPx) / rows.Width() * 100;
    facts.disparityFarPct = (alignment.farDisparity - facts.windowShiftPx) / rows.Width() * 100;
    const double range = facts.disparityFarPct - facts.disparityNearPct;
    // Example: near 0.5 % and far 4.5 % give a range of 4.0 %, above 3.33 %, so a warning is
    // added; without windowAuto no warning is made.
    if (settings.windowAuto && range > kComfortRangePct) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the disparity range is %.1f %% of the width, more than the comfortable 1/30 (%.1f %%)", range,
                      kComfortRangePct);
        facts.warnings.push_back(text);
    }
    // The lambdas hold rows by reference, which stays valid because rows outlives this call.
    MakeAnaglyphFromRows([&](int y, std::uint32_t* row) { rows.LeftRow(y, row); },
                         [&](int y, std::uint32_t* row) { rows.RightRow(y, row); }, rows.Width(), rows.Height(),
                         output, recipe, threads, progress, slot, results);
}

// Gives "[[x,y],...]" with one decimal per value and a comma before every point but the first.
std::string CornersJson(const align::PhotoCorners& corners)
{
    std::string json = "[";
    for (std::size_t i = 0; i < corners.size(); ++i) {
        char point[64];
        std::snprintf(point, sizeof point, "%s[%.1f,%.1f]", i ? "," : "", corners[i].x, corners[i].y);
        json += point;
    }
    return json + "]";
}

}  // namespace

void AlignedFacts::AddTo(ReportLine& line, const AlignSettings& settings) const
{
    // Card facts are written even when alignment failed.
    if (card) {
        line.Add("card_tilt_deg", card->tiltDegrees, 3);
        line.AddJson("left_photo", CornersJson(card->left));
        line.AddJson("right_photo", CornersJson(card->right));
    }
    // An unaligned line carries only the card facts, aligned=no and the reason if one was kept.
    if (!aligned) {
        line.Add("aligned", "no");
        if (!noFitReason.empty()) line.Add("align_reason", noFitReason);
        return;
    }
    line.Add("dy_px", dyPx, 2);
    line.Add("rotation_deg", alignment.RotationDegrees(), 3);
    line.Add("scale", alignment.Scale(), 5);
    line.Add("matches", static_cast<long long>(alignment.matches));
    line.Add("residual_dy_rms_px", alignment.residualDyRmsPx, 3);
    if (settings.windowAuto) {
        line.Add("window_shift_px", windowShiftPx, 1);
        line.Add("disparity_near_pct", disparityNearPct, 2);
        line.Add("disparity_far_pct", disparityFarPct, 2);
        line.Add("disparity_range_pct", disparityFarPct - disparityNearPct, 2);
    }
}

AlignedFacts MakeAlignedAnaglyph(const PairNames& pair, const RecipeSettings& recipe, const AlignSettings& settings,
                                 const OutputSettings& results, int threads, ProgressLine& progress, int slot)
{
    AlignedFacts facts;
    std::optional<align::Alignment> alignment;
    {
        TBitmap left, right;
        ReadBoth(pair, threads, left, right);
        try {
            // NoAlignmentError is rethrown unless the mode is Try; any other exception passes
            // straight through.
            alignment = align::EstimateAlignment(left, right);
        } catch (const align::NoAlignmentError& error) {
            if (settings.mode != AlignSettings::Mode::Try) throw;
            facts.noFitReason = error.what();
        }
        // Returning inside this block frees both pictures once the anaglyph is made.
        if (alignment) {
            MakeFromAligned(left, right, *alignment, pair.output, recipe, settings, threads, progress, slot, results,
                            facts);
            return facts;
        }
    }
    // The pictures are let go before the unaligned run reads them again.
    facts.warnings.push_back(facts.noFitReason + "; made unaligned");
    MakeAnaglyph(pair, recipe, threads, progress, slot, results);
    return facts;
}

AlignedFacts MakeCardAnaglyph(const PairNames& pair, const RecipeSettings& recipe, const AlignSettings& settings,
                              const OutputSettings& results, int threads, ProgressLine& progress, int slot)
{
    AlignedFacts facts;
    // The card scan is pair.left; pair.right is not read here.
    align::CardPhotographs photos = align::FindCardPhotographs(ReadWholePicture(pair.left));
    try {
        const align::Alignment alignment = align::EstimateAlignment(photos.leftPicture, photos.rightPicture);
        MakeFromAligned(photos.leftPicture, photos.rightPicture, alignment, pair.output, recipe, settings, threads,
                        progress, slot, results, facts);
    } catch (const align::NoAlignmentError& error) {
        // If facts.aligned is already set, the error came after alignment succeeded, so it is
        // rethrown rather than starting a second, unaligned run.
        if (settings.mode != AlignSettings::Mode::Try || facts.aligned) throw;
        facts.noFitReason = error.what();
        facts.warnings.push_back(facts.noFitReason + "; made unaligned");
        // Both photographs cut to the same size about their centres.
        const TBitmap& left = photos.leftPicture;
        const TBitmap& right = photos.rightPicture;
        // Example: 1000x800 and 980x790 give 980x790; the left one is read from offset (10, 5) and
        // the right one from (0, 0).
        const int width = std::min(left.Width(), right.Width());
        const int height = std::min(left.Height(), right.Height());
        auto rowsOf = [&](const TBitmap& picture) {
            const int x0 = (picture.Width() - width) / 2, y0 = (picture.Height() - height) / 2;
            // picture is captured by reference and points into photos, which lives until the call
            // returns; 4 bytes are copied per pixel.
            return [&picture, x0, y0, width](int y, std::uint32_t* row) {
                std::memcpy(row, picture.Row(y0 + y) + x0, static_cast<std::size_t>(width) * 4);
            };
        };
        MakeAnaglyphFromRows(rowsOf(left), rowsOf(right), width, height, pair.output, recipe, threads, progress, slot,
                             results);
    }
    // Only the corners and tilt are kept for the report; the pixel data is dropped before photos
    // moves into facts.
    photos.leftPicture = TBitmap();
    photos.rightPicture = TBitmap();
    facts.card = std::move(photos);
    return facts;
}

}  // namespace zorvel::cli
