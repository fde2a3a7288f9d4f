#include "pipeline/PairPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "align/AlignedPair.h"
#include "pipeline/PairRun.h"
#include "pipeline/PictureInput.h"
#include "platform/Error.h"
#include "workspace/Operations.h"

namespace zorvel::pipeline {

namespace {

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

int FactorFor(int width, int height, int maxWidth, int maxHeight)
{
    return std::max({1, CeilDiv(width, std::max(1, maxWidth)), CeilDiv(height, std::max(1, maxHeight))});
}

// The source read to its end, each factor x factor block of pixels (fewer at
// the right and bottom edges) becoming its rounded mean.
TBitmap ReadReduced(formats::RowSource& source, int factor, const PairJob& job, int& rowsDone, int rowsTotal)
{
    const int width = source.Width();
    const int height = source.Height();
    const int outWidth = CeilDiv(width, factor);
    const int outHeight = CeilDiv(height, factor);
    TBitmap out;
    out.SetSizeForOverwrite(outWidth, outHeight);
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * factor);
    std::vector<std::uint32_t*> pointers(factor);
    for (int i = 0; i < factor; ++i) pointers[i] = rows.data() + static_cast<std::size_t>(i) * width;
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth) * 3);
    for (int oy = 0; oy < outHeight; ++oy) {
        ThrowIfCancelled(job);
        const int count = std::min(factor, height - oy * factor);
        source.ReadRows(pointers.data(), count);
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t* row = pointers[i];
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[static_cast<std::size_t>(x / factor) * 3];
                sum[0] += (row[x] >> 16) & 0xFF;
                sum[1] += (row[x] >> 8) & 0xFF;
                sum[2] += row[x] & 0xFF;
            }
        }
        std::uint32_t* outRow = out.MutableRow(oy);
        for (int ox = 0; ox < outWidth; ++ox) {
            const std::uint64_t n = static_cast<std::uint64_t>(std::min(factor, width - ox * factor)) * count;
            const std::uint64_t* sum = &sums[static_cast<std::size_t>(ox) * 3];
            outRow[ox] = static_cast<std::uint32_t>(((sum[0] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 |
                                                    ((sum[2] + n / 2) / n));
        }
        rowsDone += count;
        if (job.progress) job.progress(rowsDone, rowsTotal);
    }
    return out;
}

// The right view as the join sees it beside left pixel (x, y): the pixel at
// (x + dx, y + dy), black outside.
TBitmap Shifted(const TBitmap& view, int dx, int dy)
{
    TBitmap out;
    out.SetSize(view.Width(), view.Height());
    for (int y = 0; y < view.Height(); ++y) {
        const int row = RightRowOf(y, dy, view.Height());
        if (row < 0) continue;
        const std::uint32_t* in = view.Row(row);
        std::uint32_t* o = out.MutableRow(y);
        for (int x = 0; x < view.Width(); ++x) {
            const int from = x + dx;
            if (from >= 0 && from < view.Width()) o[x] = in[from];
        }
    }
    return out;
}

// first and second side by side (across) or one above the other.
TBitmap Joined(const TBitmap& first, const TBitmap& second, bool across)
{
    TBitmap out;
    const int w = first.Width();
    const int h = first.Height();
    out.SetSize(across ? 2 * w : w, across ? h : 2 * h);
    for (int y = 0; y < h; ++y) {
        std::copy_n(first.Row(y), w, out.MutableRow(y));
        if (across)
            std::copy_n(second.Row(y), w, out.MutableRow(y) + w);
        else
            std::copy_n(second.Row(y), w, out.MutableRow(h + y));
    }
    return out;
}

TBitmap Difference(const TBitmap& a, const TBitmap& b)
{
    TBitmap out;
    out.SetSizeForOverwrite(a.Width(), a.Height());
    for (int y = 0; y < a.Height(); ++y) {
        const std::uint32_t* ra = a.Row(y);
        const std::uint32_t* rb = b.Row(y);
        std::uint32_t* o = out.MutableRow(y);
        for (int x = 0; x < a.Width(); ++x) {
            std::uint32_t p = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int ca = static_cast<int>((ra[x] >> shift) & 0xFF);
                const int cb = static_cast<int>((rb[x] >> shift) & 0xFF);
                p |= static_cast<std::uint32_t>(std::abs(ca - cb)) << shift;
            }
            o[x] = p;
        }
    }
    return out;
}

int Scaled(int offset, int factor) { return static_cast<int>(std::lround(static_cast<double>(offset) / factor)); }

}  // namespace

PreviewPair ReadPreviewPair(const PairJob& job, int maxWidth, int maxHeight)
{
    ThrowIfCancelled(job);
    std::unique_ptr<formats::RowSource> left;
    std::unique_ptr<formats::RowSource> right;
    PreviewPair pair;
    if (job.pair.OneFile()) {
        formats::StereoViews views = OpenStereoFile(job.pair.left, job.stereo);
        left = std::move(views.left);
        right = std::move(views.right);
        pair.fileDx = views.dx;
    } else {
        // The left picture's error comes first, as in MakePair.
        left = OpenPicture(job.pair.left);
        right = OpenPicture(job.pair.right);
    }
    const int total = left->Height() + right->Height();
    int done = 0;
    if (job.progress) job.progress(0, total);
    pair.fullWidth = left->Width();
    pair.fullHeight = left->Height();
    pair.factor = FactorFor(pair.fullWidth, pair.fullHeight, maxWidth, maxHeight);
    pair.left = ReadReduced(*left, pair.factor, job, done, total);
    pair.right = ReadReduced(*right, FactorFor(right->Width(), right->Height(), maxWidth, maxHeight), job, done, total);
    if (right->Width() != pair.fullWidth || right->Height() != pair.fullHeight)
        throw PlatformError(SizeMismatchMessage(pair.fullWidth, pair.fullHeight, right->Width(), right->Height()));
    return pair;
}

PreviewPair AlignPreview(const PreviewPair& pair, const AlignedFacts& facts)
{
    if (!facts.aligned) return pair;
    const align::Alignment scaled = align::ScaledAlignment(facts.alignment, pair.factor);
    align::AlignedPair views =
        align::ApplyAlignment(pair.left, pair.right, scaled, facts.windowShiftPx / pair.factor, 1);
    PreviewPair aligned = pair;
    aligned.left = std::move(views.left);
    aligned.right = std::move(views.right);
    return aligned;
}

int EffectiveDx(const PreviewPair& pair, const PairJob& job)
{
    if (pair.fileDx && !job.stereo.dxGiven) return std::clamp(*pair.fileDx, kMinOffset, kMaxOffset);
    return job.recipe.dx;
}

TBitmap MakePreview(const PreviewPair& pair, const PairJob& job, ViewMode mode)
{
    const int dx = Scaled(EffectiveDx(pair, job), pair.factor);
    const int dy = Scaled(job.recipe.dy, pair.factor);
    const TBitmap& first = job.recipe.swap ? pair.right : pair.left;
    const TBitmap& second = job.recipe.swap ? pair.left : pair.right;
    if (mode == ViewMode::Anaglyph) {
        PairJob screen;
        screen.recipe = job.recipe;
        screen.recipe.dx = dx;
        screen.recipe.dy = dy;
        const auto rows = [](const TBitmap& view) {
            return [&view](int y, std::uint32_t* row) { std::copy_n(view.Row(y), view.Width(), row); };
        };
        TBitmap picture;
        MakeAnaglyphFromRows(rows(pair.left), rows(pair.right), pair.left.Width(), pair.left.Height(), screen,
                             &picture);
        return picture;
    }
    const TBitmap shifted = Shifted(second, dx, dy);
    switch (mode) {
    case ViewMode::SideBySide: return Joined(first, shifted, true);
    case ViewMode::CrossEyed: return Joined(shifted, first, true);
    case ViewMode::OverUnder: return Joined(first, shifted, false);
    case ViewMode::LeftOnly: return first;
    case ViewMode::RightOnly: return shifted;
    case ViewMode::Difference: return Difference(first, shifted);
    case ViewMode::Anaglyph: break;
    }
    return first;
}

}  // namespace zorvel::pipeline
