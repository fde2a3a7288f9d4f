#include "pipeline/AlignedRun.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "align/AlignedPair.h"
#include "formats/JpegDecoder.h"
#include "formats/RowSource.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "pipeline/PairRun.h"
#include "pipeline/PictureInput.h"
#include "platform/FileIO.h"

namespace zorvel::pipeline {

AlignedFacts AlignedFacts::Share() const
{
    AlignedFacts copy;
    copy.aligned = aligned;
    copy.noFitReason = noFitReason;
    copy.alignment = alignment;
    copy.dyPx = dyPx;
    copy.disparityNearPct = disparityNearPct;
    copy.disparityFarPct = disparityFarPct;
    copy.windowShiftPx = windowShiftPx;
    if (card)
        copy.card = cards::CardPhotographs{card->left, card->right, card->tiltDegrees, card->leftPicture.Share(),
                                           card->rightPicture.Share()};
    copy.warnings = warnings;
    return copy;
}

namespace {

align::AlignModel ModelOf(const AlignSettings& settings)
{
    return settings.perspective ? align::AlignModel::Perspective : align::AlignModel::Similarity;
}

// The usual comfort limit of a stereo picture's disparity range: 1/30 of the width.
constexpr double kComfortRangePct = 100.0 / 30;

bool IsJpeg(const InputFile& file)
{
    std::uint8_t start[formats::kContentBytes] = {};
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof start));
    file.ReadAt(0, start, known);
    return formats::IsJpegContent(start, known);
}

// A picture read top row first, a few rows at a time.
class PictureRows {
public:
    explicit PictureRows(const std::string& name) : source_(OpenPicture(name)) {}

    int Width() const { return source_->Width(); }
    int Height() const { return source_->Height(); }
    int NextRow() const { return next_; }

    // The next count rows into rows[0] ... rows[count - 1].
    void Read(std::uint32_t* const* rows, int count)
    {
        source_->ReadRows(rows, count);
        next_ += count;
    }

    // The rows not read yet, for the errors they may hold.
    void ReadRest()
    {
        if (next_ < Height()) source_->SkipRows(Height() - next_);
        next_ = Height();
    }

    static constexpr int kRowGroup = 16;

private:
    std::unique_ptr<formats::RowSource> source_;
    int next_ = 0;
};

// A picture's brightness at the fit's level: a JPEG file decoded scaled,
// its colour left out; any other picture read a band at a time. The level
// is the one for the picture's own size, or the given one.
align::ViewBrightness ReadBrightness(const std::string& name, std::optional<int> level)
{
    if (!IsStandardInput(name)) {
        const InputFile file(name);
        if (IsJpeg(file)) {
            align::ViewBrightness view;
            view.plane = ReadJpegBrightness(file, [&](int width, int height) {
                view.width = width;
                view.height = height;
                view.level = level ? *level : align::FitLevel(width, height);
                return 1 << view.level;
            });
            return view;
        }
    }
    PictureRows source(name);
    align::BrightnessBuilder builder(source.Width(), source.Height(),
                                     level ? *level : align::FitLevel(source.Width(), source.Height()));
    constexpr int kRows = PictureRows::kRowGroup;
    std::vector<std::uint32_t> band(static_cast<std::size_t>(source.Width()) * kRows);
    std::uint32_t* rows[kRows];
    for (int i = 0; i < kRows; ++i) rows[i] = band.data() + static_cast<std::size_t>(i) * source.Width();
    for (int y = 0; y < source.Height(); y += kRows) {
        const int count = std::min(kRows, source.Height() - y);
        source.Read(rows, count);
        for (int i = 0; i < count; ++i) builder.AddRow(rows[i]);
    }
    return builder.Take();
}

// Runs makeLeft and makeRight, on two threads when allowed; the left one's
// error first, as the window reports it.
void BothSides(int threads, const std::function<void()>& makeLeft, const std::function<void()>& makeRight)
{
    std::exception_ptr rightError;
    auto right = [&] {
        try {
            makeRight();
        } catch (...) {
            rightError = std::current_exception();
        }
    };
    if (threads >= 2) {
        std::thread helper(right);
        std::exception_ptr leftError;
        try {
            makeLeft();
        } catch (...) {
            leftError = std::current_exception();
        }
        helper.join();
        if (leftError) std::rethrow_exception(leftError);
    } else {
        makeLeft();
        right();
    }
    if (rightError) std::rethrow_exception(rightError);
}

// The stereo window: the nearest matched point on the screen plane, or the
// margin behind it. Moves the right view's content left by this.
double WindowShift(const align::Alignment& alignment, int leftWidth, const AlignSettings& settings)
{
    if (!settings.windowAuto) return 0;
    return alignment.nearDisparity - settings.windowMarginPerMille / 1000.0 * leftWidth;
}

// The facts of an aligned result resultWidth wide, and the warning of a
// disparity range past the comfort limit.
void NoteAligned(const align::Alignment& alignment, int leftHeight, int rightHeight, int resultWidth,
                 const AlignSettings& settings, AlignedFacts& facts)
{
    facts.aligned = true;
    facts.alignment = alignment;
    if (settings.perspective && !alignment.perspective) {
        char text[240];
        if (alignment.perspectiveTried)
            std::snprintf(text, sizeof text,
                          "the perspective fit did not bring the points it was not made from closer to their rows "
                          "(90th percentile %.2f px, %.2f px without it): corrected without keystone",
                          alignment.heldOutPerspectiveP90Px, alignment.heldOutSimilarityP90Px);
        else
            std::snprintf(text, sizeof text, "no plausible perspective fit: corrected without keystone");
        facts.warnings.push_back(text);
    }
    facts.dyPx = align::DyPixels(alignment, leftHeight, rightHeight);
    facts.disparityNearPct = (alignment.nearDisparity - facts.windowShiftPx) / resultWidth * 100;
    facts.disparityFarPct = (alignment.farDisparity - facts.windowShiftPx) / resultWidth * 100;
    const double range = facts.disparityFarPct - facts.disparityNearPct;
    if (settings.windowAuto && range > kComfortRangePct) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the disparity range is %.1f %% of the width, more than the comfortable 1/30 (%.1f %%)", range,
                      kComfortRangePct);
        facts.warnings.push_back(text);
    }
}

// Aligns two pictures held in memory and makes the job's result from them
// (into picture when one is given); fills facts.
void MakeFromAligned(const TBitmap& left, const TBitmap& right, const align::Alignment& alignment, const PairJob& job,
                     TBitmap* picture, AlignedFacts& facts)
{
    facts.windowShiftPx = WindowShift(alignment, left.Width(), job.align);
    const align::AlignedRows rows(left, right, alignment, facts.windowShiftPx);
    NoteAligned(alignment, left.Height(), right.Height(), rows.Width(), job.align, facts);
    MakeAnaglyphFromRows([&](int y, std::uint32_t* row) { rows.LeftRow(y, row); },
                         [&](int y, std::uint32_t* row) { rows.RightRow(y, row); }, rows.Width(), rows.Height(), job,
                         picture);
}

// The same from the two files, read again a few rows at a time: the left
// view's rows cut to the common area, the right view's resampled from the
// rows the turn needs. Neither picture is ever whole in memory.
void MakeFromAlignedFiles(const align::Alignment& alignment, const PairJob& job, TBitmap* picture,
                          AlignedFacts& facts)
{
    std::unique_ptr<PictureRows> left, right;
    BothSides(
        job.threads, [&] { left = std::make_unique<PictureRows>(job.pair.left); },
        [&] { right = std::make_unique<PictureRows>(job.pair.right); });
    facts.windowShiftPx = WindowShift(alignment, left->Width(), job.align);
    const align::RightWarp warp(left->Width(), left->Height(), right->Width(), right->Height(), alignment,
                                facts.windowShiftPx);
    const align::CropRect crop = warp.Crop();
    NoteAligned(alignment, left->Height(), right->Height(), crop.width, job.align, facts);

    // The left view: a group of rows at a time, the common area's part copied.
    constexpr int kRows = PictureRows::kRowGroup;
    TBitmap leftBand;
    leftBand.SetSizeForOverwrite(left->Width(), kRows);
    int bandTop = 0, bandRows = 0;
    auto leftRow = [&](int y, std::uint32_t* out) {
        const int row = crop.y + y;
        while (row >= bandTop + bandRows) {
            bandTop = left->NextRow();
            bandRows = std::min(kRows, left->Height() - bandTop);
            std::uint32_t* rows[kRows];
            for (int i = 0; i < bandRows; ++i) rows[i] = leftBand.MutableRow(i);
            left->Read(rows, bandRows);
        }
        std::memcpy(out, leftBand.Row(row - bandTop) + crop.x, static_cast<std::size_t>(crop.width) * 4);
        if (y == crop.height - 1) left->ReadRest();
    };
    align::StreamedRightRows rightRows(warp, right->Width(), right->Height(),
                                       [&](std::uint32_t* const* rows, int count) { right->Read(rows, count); });
    auto rightRow = [&](int y, std::uint32_t* out) {
        rightRows.Row(y, out);
        if (y == crop.height - 1) rightRows.ReadRest();
    };
    MakeAnaglyphFromRows(leftRow, rightRow, crop.width, crop.height, job, picture);
}

// A file holding both views: the views decoded whole (a stereo camera's
// views, not scans of any size) and aligned in memory, as a card's
// photographs are. The file's own horizontal offset goes into the recipe
// unless --dx was given.
AlignedFacts MakeAlignedStereoFile(const PairJob& job, TBitmap* picture)
{
    AlignedFacts facts;
    {
        PairJob withOffset = job;
        TBitmap left, right;
        {
            formats::StereoViews views = OpenStereoFile(job.pair.left, job.stereo);
            BothSides(
                job.threads, [&] { left = ReadAllRows(*views.left); }, [&] { right = ReadAllRows(*views.right); });
            if (views.dx && !job.stereo.dxGiven)
                withOffset.recipe.dx = std::clamp(*views.dx, kMinOffset, kMaxOffset);
        }
        try {
            ThrowIfCancelled(job);
            const align::Alignment alignment = align::EstimateAlignment(left, right, ModelOf(job.align));
            MakeFromAligned(left, right, alignment, withOffset, picture, facts);
            return facts;
        } catch (const align::NoAlignmentError& error) {
            if (job.align.mode != AlignSettings::Mode::Try || facts.aligned) throw;
            facts.noFitReason = error.what();
        }
    }
    // The views are let go before the unaligned run reads them again.
    facts.warnings.push_back(facts.noFitReason + "; made unaligned");
    MakeAnaglyph(job, picture);
    return facts;
}

}  // namespace

// Reads a card's scan a band at a time, twice: first into its overview,
// on which the photographs are found, then down to the photographs' last
// row, which are cut out of it. Only the overview and the photographs are
// ever whole in memory. Boxes set by hand skip the search.
cards::CardPhotographs ReadCardPhotographs(const PairJob& job)
{
    constexpr int kRows = PictureRows::kRowGroup;
    std::vector<std::uint32_t> band;
    std::uint32_t* rows[kRows];
    // Reads rows [y, y + count) of source into the band.
    auto readBand = [&](PictureRows& source, int count) {
        band.resize(static_cast<std::size_t>(source.Width()) * kRows);
        for (int i = 0; i < kRows; ++i) rows[i] = band.data() + static_cast<std::size_t>(i) * source.Width();
        source.Read(rows, count);
    };
    const std::string& name = job.pair.left;
    cards::CardLayout layout;
    if (job.cardBoxes) {
        layout = cards::LayoutOfBoxes((*job.cardBoxes)[0], (*job.cardBoxes)[1]);
    } else {
        PictureRows source(name);
        cards::CardOverview overview(source.Width(), source.Height());
        for (int y = 0; y < source.Height(); y += kRows) {
            const int count = std::min(kRows, source.Height() - y);
            readBand(source, count);
            for (int i = 0; i < count; ++i) overview.AddRow(rows[i]);
        }
        layout = cards::FindCardLayout(overview);
    }
    PictureRows source(name);
    if (job.cardBoxes) CheckBoxesInScan(*job.cardBoxes, source.Width(), source.Height());
    cards::CardCutter cutter(layout, source.Width(), source.Height());
    for (int y = 0; y <= cutter.LastRow(); y += kRows) {
        const int count = std::min(kRows, source.Height() - y);
        readBand(source, count);
        for (int i = 0; i < count; ++i) cutter.AddRow(y + i, rows[i]);
    }
    return cutter.Take();
}

AlignedFacts MakeAlignedAnaglyph(const PairJob& job, TBitmap* picture)
{
    if (job.pair.OneFile()) return MakeAlignedStereoFile(job, picture);
    AlignedFacts facts;
    std::optional<align::Alignment> alignment;
    {
        // The fit looks at the brightness only, at a level where a large
        // photograph is a quarter of its pixels: JPEGs are decoded scaled.
        align::ViewBrightness left, right;
        BothSides(
            job.threads, [&] { left = ReadBrightness(job.pair.left, std::nullopt); },
            [&] { right = ReadBrightness(job.pair.right, std::nullopt); });
        // Pictures of different sizes may have been read at different levels.
        if (right.level != left.level) right = ReadBrightness(job.pair.right, left.level);
        ThrowIfCancelled(job);
        try {
            alignment = align::EstimateAlignment(left, right, job.threads, ModelOf(job.align));
        } catch (const align::NoAlignmentError& error) {
            if (job.align.mode != AlignSettings::Mode::Try) throw;
            facts.noFitReason = error.what();
        }
    }
    if (alignment) {
        MakeFromAlignedFiles(*alignment, job, picture, facts);
        return facts;
    }
    facts.warnings.push_back(facts.noFitReason + "; made unaligned");
    MakeAnaglyph(job, picture);
    return facts;
}

AlignedFacts MakeCardAnaglyph(const PairJob& job, TBitmap* picture)
{
    AlignedFacts facts;
    cards::CardPhotographs photos = ReadCardPhotographs(job);
    ThrowIfCancelled(job);
    try {
        const align::Alignment alignment = align::EstimateAlignment(photos.leftPicture, photos.rightPicture, ModelOf(job.align));
        MakeFromAligned(photos.leftPicture, photos.rightPicture, alignment, job, picture, facts);
    } catch (const align::NoAlignmentError& error) {
        if (job.align.mode != AlignSettings::Mode::Try || facts.aligned) throw;
        facts.noFitReason = error.what();
        facts.warnings.push_back(facts.noFitReason + "; made unaligned");
        // Both photographs cut to the same size about their centres.
        const TBitmap& left = photos.leftPicture;
        const TBitmap& right = photos.rightPicture;
        const int width = std::min(left.Width(), right.Width());
        const int height = std::min(left.Height(), right.Height());
        auto rowsOf = [&](const TBitmap& photo) {
            const int x0 = (photo.Width() - width) / 2, y0 = (photo.Height() - height) / 2;
            return [&photo, x0, y0, width](int y, std::uint32_t* row) {
                std::memcpy(row, photo.Row(y0 + y) + x0, static_cast<std::size_t>(width) * 4);
            };
        };
        MakeAnaglyphFromRows(rowsOf(left), rowsOf(right), width, height, job, picture);
    }
    photos.leftPicture = TBitmap();
    photos.rightPicture = TBitmap();
    facts.card = std::move(photos);
    return facts;
}

CardPreview ReadCardPreview(const PairJob& job, int maxWidth, int maxHeight)
{
    CardPreview preview;
    AlignedFacts& facts = preview.facts;
    cards::CardPhotographs photos = ReadCardPhotographs(job);
    ThrowIfCancelled(job);
    {
        const align::Alignment alignment = align::EstimateAlignment(photos.leftPicture, photos.rightPicture);
        facts.windowShiftPx = WindowShift(alignment, photos.leftPicture.Width(), job.align);
        align::AlignedPair views =
            align::ApplyAlignment(photos.leftPicture, photos.rightPicture, alignment, facts.windowShiftPx, job.threads);
        NoteAligned(alignment, photos.leftPicture.Height(), photos.rightPicture.Height(), views.left.Width(), job.align,
                    facts);
        photos.leftPicture = TBitmap();
        photos.rightPicture = TBitmap();
        PreviewPair& pair = preview.pair;
        pair.fullWidth = views.left.Width();
        pair.fullHeight = views.left.Height();
        pair.factor = PreviewFactor(pair.fullWidth, pair.fullHeight, maxWidth, maxHeight);
        pair.left = pair.factor == 1 ? std::move(views.left) : ReducedPicture(views.left, pair.factor);
        pair.right = pair.factor == 1 ? std::move(views.right) : ReducedPicture(views.right, pair.factor);
    }
    facts.card = std::move(photos);
    return preview;
}

}  // namespace zorvel::pipeline
