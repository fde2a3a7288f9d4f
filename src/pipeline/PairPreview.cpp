/*
 * Makes the small pictures a window shows for a pair. ReadPreviewPair and ReadCardScan read each
 * view once, row by row, and shrink it by a whole factor chosen so it fits a given size.
 * AlignPreview can then move the reduced views as an alignment found at full size says.
 * MakePreview joins the reduced views in a ViewMode, with the job's offsets divided by the same
 * factor. MakePreviewRegion gives one rectangle of that joined picture, in its coordinates,
 * without making the rest.
 */
#include "pipeline/PairPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "align/AlignedPair.h"
#include "pipeline/PairRun.h"
#include "pipeline/PictureInput.h"
#include "platform/Error.h"
#include "workspace/Operations.h"

namespace zorvel::pipeline {

namespace {

// For positive a and b, this is a / b rounded up: 10 and 4 give 3.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

int FactorFor(int width, int height, int maxWidth, int maxHeight)
{
    // Gives the smallest factor at which both sides fit: 4000 x 3000 into 1000 x 800 gives max(1,
    // 4, 4) = 4, since 3000 / 800 rounds up to 4. A limit of zero or less counts as 1, and a
    // picture that already fits gets 1.
    return std::max({1, CeilDiv(width, std::max(1, maxWidth)), CeilDiv(height, std::max(1, maxHeight))});
}

using ReadRows = std::function<void(std::uint32_t* const* rows, int count)>;

// A picture read to its end, each factor x factor block of pixels (fewer at
// the right and bottom edges) becoming its rounded mean; each row read is
// also handed to seen, when given.
TBitmap ReadReduced(int width, int height, const ReadRows& read, int factor, const PairJob& job, int& rowsDone,
                    int rowsTotal, const std::function<void(const std::uint32_t*)>& seen = nullptr)
{
    const int outWidth = CeilDiv(width, factor);
    const int outHeight = CeilDiv(height, factor);
    TBitmap out;
    out.SetSizeForOverwrite(outWidth, outHeight);
    // Room is made for one band of factor full-width rows, so memory grows with width times factor
    // rather than with the whole picture.
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * factor);
    std::vector<std::uint32_t*> pointers(factor);
    for (int i = 0; i < factor; ++i) pointers[i] = rows.data() + static_cast<std::size_t>(i) * width;
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth) * 3);
    for (int oy = 0; oy < outHeight; ++oy) {
        ThrowIfCancelled(job);
        // The last band may be shorter: a height of 10 with factor 4 reads bands of 4, 4 and 2
        // rows.
        const int count = std::min(factor, height - oy * factor);
        read(pointers.data(), count);
        std::fill(sums.begin(), sums.end(), 0);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t* row = pointers[i];
            if (seen) seen(row);
            for (int x = 0; x < width; ++x) {
                // Pixel x adds to the sums of output column x / factor.
                std::uint64_t* sum = &sums[static_cast<std::size_t>(x / factor) * 3];
                sum[0] += (row[x] >> 16) & 0xFF;
                sum[1] += (row[x] >> 8) & 0xFF;
                sum[2] += row[x] & 0xFF;
            }
        }
        std::uint32_t* outRow = out.MutableRow(oy);
        for (int ox = 0; ox < outWidth; ++ox) {
            // n counts the pixels in this block, fewer at the right and bottom edges, and adding n
            // / 2 before dividing rounds to the nearest value. A 2 x 2 block with red 1, 2, 2, 2
            // sums to 7 and gives (7 + 2) / 4 = 2. The top byte of each output pixel is 0.
            const std::uint64_t n = static_cast<std::uint64_t>(std::min(factor, width - ox * factor)) * count;
            const std::uint64_t* sum = &sums[static_cast<std::size_t>(ox) * 3];
            outRow[ox] = static_cast<std::uint32_t>(((sum[0] + n / 2) / n) << 16 | ((sum[1] + n / 2) / n) << 8 |
                                                    ((sum[2] + n / 2) / n));
        }
        rowsDone += count;
        // Progress is told once per band, counting the rows read so far across every view read in
        // the same call.
        if (job.progress) job.progress(rowsDone, rowsTotal);
    }
    return out;
}

TBitmap ReadReduced(formats::RowSource& source, int factor, const PairJob& job, int& rowsDone, int rowsTotal,
                    const std::function<void(const std::uint32_t*)>& seen = nullptr)
{
    return ReadReduced(
        source.Width(), source.Height(), [&source](std::uint32_t* const* rows, int count) { source.ReadRows(rows, count); },
        factor, job, rowsDone, rowsTotal, seen);
}

// The right view as the join sees it beside left pixel (x, y): the pixel at
// (x + dx, y + dy), black outside.
TBitmap Shifted(const TBitmap& view, int dx, int dy)
{
    TBitmap out;
    out.SetSize(view.Width(), view.Height());
    for (int y = 0; y < view.Height(); ++y) {
        // A negative row from RightRowOf lies outside the view, and that output row stays black.
        const int row = RightRowOf(y, dy, view.Height());
        if (row < 0) continue;
        const std::uint32_t* in = view.Row(row);
        std::uint32_t* o = out.MutableRow(y);
        for (int x = 0; x < view.Width(); ++x) {
            // With a positive dx, each output pixel takes the right view's pixel further right,
            // which moves the content left. Sources past either edge leave the pixel black.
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
            // Shifts 0, 8 and 16 take blue, green and red. Each channel becomes the absolute
            // difference, so 200 against 50 gives 150, and the top byte stays 0.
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

// Rounds half away from zero: an offset of 10 at factor 4 gives 3, and -10 gives -3.
int Scaled(int offset, int factor) { return static_cast<int>(std::lround(static_cast<double>(offset) / factor)); }

}  // namespace

int PreviewFactor(int width, int height, int maxWidth, int maxHeight)
{
    return FactorFor(width, height, maxWidth, maxHeight);
}

TBitmap ReducedPicture(const TBitmap& picture, int factor)
{
    int next = 0, done = 0;
    const auto read = [&](std::uint32_t* const* rows, int count) {
        // next walks down the picture's rows across calls, the way a RowSource hands them out.
        for (int i = 0; i < count; ++i, ++next) std::copy_n(picture.Row(next), picture.Width(), rows[i]);
    };
    // The reduction runs under a default PairJob, so no progress is told and its cancel flag is
    // null.
    return ReadReduced(picture.Width(), picture.Height(), read, factor, PairJob{}, done, picture.Height());
}

CardScan ReadCardScan(const PairJob& job, int maxWidth, int maxHeight)
{
    ThrowIfCancelled(job);
    std::unique_ptr<formats::RowSource> source = OpenPicture(job.pair.left);
    CardScan scan;
    scan.width = source->Width();
    scan.height = source->Height();
    scan.factor = FactorFor(scan.width, scan.height, maxWidth, maxHeight);
    cards::CardOverview overview(scan.width, scan.height);
    int done = 0;
    if (job.progress) job.progress(0, scan.height);
    // Every full-size row goes to the overview as it passes. The layout is therefore searched on
    // the whole scan, in the same single read that makes the small screen picture.
    scan.screen = ReadReduced(*source, scan.factor, job, done, scan.height,
                              [&overview](const std::uint32_t* row) { overview.AddRow(row); });
    scan.found = cards::FindCardLayout(overview);
    return scan;
}

PreviewPair ReadPreviewPair(const PairJob& job, int maxWidth, int maxHeight)
{
    ThrowIfCancelled(job);
    std::unique_ptr<formats::RowSource> left;
    std::unique_ptr<formats::RowSource> right;
    PreviewPair pair;
    // A file holding both views supplies both sources and may carry its own horizontal offset.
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
    // The factor comes from the left view. The right view is reduced by a factor from its own
    // size, which is the same factor when the sizes agree.
    pair.factor = FactorFor(pair.fullWidth, pair.fullHeight, maxWidth, maxHeight);
    pair.left = ReadReduced(*left, pair.factor, job, done, total);
    pair.right = ReadReduced(*right, FactorFor(right->Width(), right->Height(), maxWidth, maxHeight), job, done, total);
    // Both views are read before their sizes are compared, so a read error of either comes before
    // the size mismatch, in the order PairOutcome's reason gives.
    if (right->Width() != pair.fullWidth || right->Height() != pair.fullHeight)
        throw PlatformError(SizeMismatchMessage(pair.fullWidth, pair.fullHeight, right->Width(), right->Height()));
    return pair;
}

PreviewPair PreviewPair::Share() const
{
    return PreviewPair{left.Share(), right.Share(), fullWidth, fullHeight, factor, fileDx};
}

PreviewPair AlignPreview(const PreviewPair& pair, const AlignedFacts& facts)
{
    if (!facts.aligned) return pair.Share();
    // The alignment found at full size is brought down to preview pixels. The window shift is
    // divided by the factor with integer division, so 7 pixels at factor 4 become 1.
    const align::Alignment scaled = align::ScaledAlignment(facts.alignment, pair.factor);
    align::AlignedPair views =
        align::ApplyAlignment(pair.left, pair.right, scaled, facts.windowShiftPx / pair.factor, 1);
    // The views are not copied: at full size each is a picture's worth of memory.
    PreviewPair aligned;
    aligned.fullWidth = pair.fullWidth;
    aligned.fullHeight = pair.fullHeight;
    aligned.factor = pair.factor;
    aligned.fileDx = pair.fileDx;
    aligned.left = std::move(views.left);
    aligned.right = std::move(views.right);
    return aligned;
}

int EffectiveDx(const PreviewPair& pair, const PairJob& job)
{
    // The offset stored in a stereo file counts unless the user gave one for it, and it is clamped
    // into kMinOffset to kMaxOffset; otherwise the recipe's dx is used.
    if (pair.fileDx && !job.stereo.dxGiven) return std::clamp(*pair.fileDx, kMinOffset, kMaxOffset);
    return job.recipe.dx;
}

TBitmap MakePreview(const PreviewPair& pair, const PairJob& job, ViewMode mode)
{
    // Offsets are set in full-size pixels and scaled to the preview: a dx of 10 at factor 4 moves
    // 3 preview pixels.
    const int dx = Scaled(EffectiveDx(pair, job), pair.factor);
    const int dy = Scaled(job.recipe.dy, pair.factor);
    const TBitmap& first = job.recipe.swap ? pair.right : pair.left;
    const TBitmap& second = job.recipe.swap ? pair.left : pair.right;
    if (mode == ViewMode::Anaglyph) {
        // The join gets the views unswapped and a copy of the recipe that keeps swap, with the
        // offsets in preview pixels, so the join places and swaps the views itself.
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
    // Every other mode shows the second view as the join would place it, shifted once here.
    TBitmap shifted = Shifted(second, dx, dy);
    switch (mode) {
    case ViewMode::SideBySide: return Joined(first, shifted, true);
    // The cross-eyed mode puts the shifted second view on the left.
    case ViewMode::CrossEyed: return Joined(shifted, first, true);
    case ViewMode::OverUnder: return Joined(first, shifted, false);
    case ViewMode::LeftOnly: return first.Share();
    case ViewMode::RightOnly: return shifted;
    case ViewMode::Difference: return Difference(first, shifted);
    case ViewMode::Anaglyph: break;
    }
    return first.Share();
}

}  // namespace zorvel::pipeline

namespace zorvel::pipeline {

namespace {

// Where a view lies in MakePreview's picture: its top left corner there,
// and whether it is the second view (shifted by the offsets).
struct Tile {
    // left and top are in MakePreview's picture, where each view is width by height.
    int left, top;
    bool second;
};

int TilesOf(ViewMode mode, int width, int height, Tile (&tiles)[2])
{
    switch (mode) {
    case ViewMode::SideBySide: tiles[0] = {0, 0, false}; tiles[1] = {width, 0, true}; return 2;
    case ViewMode::CrossEyed: tiles[0] = {0, 0, true}; tiles[1] = {width, 0, false}; return 2;
    case ViewMode::OverUnder: tiles[0] = {0, 0, false}; tiles[1] = {0, height, true}; return 2;
    case ViewMode::RightOnly: tiles[0] = {0, 0, true}; return 1;
    // LeftOnly, and the modes MakePreviewRegion handles before it reaches its tiles, get the first
    // view alone at the origin.
    default: tiles[0] = {0, 0, false}; return 1;
    }
}

}  // namespace

TBitmap MakePreviewRegion(const PreviewPair& pair, const PairJob& job, ViewMode mode, int x, int y, int width,
                          int height)
{
    const int dx = Scaled(EffectiveDx(pair, job), pair.factor);
    const int dy = Scaled(job.recipe.dy, pair.factor);
    const TBitmap& first = job.recipe.swap ? pair.right : pair.left;
    const TBitmap& second = job.recipe.swap ? pair.left : pair.right;
    const int w = first.Width(), h = first.Height();
    // The region's pixel (u, v) of the first view, and of the second as the join places it: black outside.
    const auto cut = [&](bool shifted, int fromX, int fromY) {
        TBitmap out;
        out.SetSize(width, height);
        for (int v = 0; v < height; ++v) {
            // For the second view, fromY + v is a row of the joined picture, and RightRowOf turns
            // it into the view's row, as Shifted does.
            const int row = shifted ? RightRowOf(fromY + v, dy, h) : fromY + v;
            if (row < 0 || row >= h) continue;
            const std::uint32_t* in = (shifted ? second : first).Row(row);
            std::uint32_t* o = out.MutableRow(v);
            const int shift = shifted ? dx : 0;
            for (int u = 0; u < width; ++u) {
                // The sum is taken as long long so that a region far out with a large dx cannot
                // overflow int.
                const long long from = static_cast<long long>(fromX) + u + shift;
                // The pixel must lie inside the tile (fromX + u) and its source inside the view
                // (from); if either is outside, the pixel stays black.
                if (fromX + u >= 0 && fromX + u < w && from >= 0 && from < w) o[u] = in[from];
            }
        }
        return out;
    };
    // Only a region wholly inside the picture is joined straight from the views; a region reaching
    // past an edge takes the path below.
    if (mode == ViewMode::Anaglyph && x >= 0 && y >= 0 && x + width <= w && y + height <= h) {
        // Inside the picture: the rows are handed to the join from the views
        // themselves, the right one placed as the join places it.
        PairJob placed;
        placed.recipe = job.recipe;
        placed.recipe.dx = 0;
        placed.recipe.dy = 0;
        // first and second are already swapped, and secondRows applies the offsets, so the join
        // must not apply either again.
        placed.recipe.swap = false;
        const auto firstRows = [&](int v, std::uint32_t* row) { std::copy_n(first.Row(y + v) + x, width, row); };
        const auto secondRows = [&](int v, std::uint32_t* row) {
            std::fill_n(row, width, 0u);
            const int source = RightRowOf(y + v, dy, h);
            if (source < 0) return;
            const std::uint32_t* in = second.Row(source);
            // The columns u from from to to are those where x + dx + u falls inside the view. With
            // w 100, x 10, width 50 and dx -15, from is 5 and to is 50, so the first 5 columns
            // stay black and 45 pixels are copied from column 0.
            const int from = std::max(0, -(x + dx)), to = std::min(width, w - x - dx);
            if (from < to) std::copy_n(in + x + dx + from, to - from, row + from);
        };
        TBitmap made;
        MakeAnaglyphFromRows(firstRows, secondRows, width, height, placed, &made);
        return made;
    }
    if (mode == ViewMode::Anaglyph || mode == ViewMode::Difference) {
        PreviewPair part;
        // Both views are cut for the region with the offsets already applied, so MakePreview joins
        // two pictures of the region's size.
        part.left = cut(false, x, y);
        part.right = cut(true, x, y);
        part.fullWidth = width;
        part.fullHeight = height;
        // Already placed: no offsets, no swap.
        PairJob placed;
        placed.recipe = job.recipe;
        placed.recipe.dx = 0;
        placed.recipe.dy = 0;
        placed.recipe.swap = false;
        TBitmap made = MakePreview(part, placed, mode);
        // The join's level does not reach past the picture: black there.
        for (int v = 0; v < height; ++v)
            for (int u = 0; u < width; ++u)
                if (x + u < 0 || x + u >= w || y + v < 0 || y + v >= h) made.MutableRow(v)[u] = 0;
        return made;
    }
    // The other modes are tiled: each tile is cut at the region's place relative to the tile and
    // copied only where the region lies inside it. Side by side with w 100 and a region at x 90,
    // width 20, columns 0 to 9 come from the first view's columns 90 to 99 and columns 10 to 19
    // from the second view's columns 0 to 9.
    TBitmap out;
    out.SetSize(width, height);
    Tile tiles[2];
    const int count = TilesOf(mode, w, h, tiles);
    for (int t = 0; t < count; ++t) {
        const TBitmap part = cut(tiles[t].second, x - tiles[t].left, y - tiles[t].top);
        for (int v = 0; v < height; ++v)
            for (int u = 0; u < width; ++u) {
                const int px = x + u - tiles[t].left, py = y + v - tiles[t].top;
                // Pixels that lie in no tile keep the black that SetSize gives.
                if (px >= 0 && px < w && py >= 0 && py < h) out.MutableRow(v)[u] = part.Row(v)[u];
            }
    }
    return out;
}

}  // namespace zorvel::pipeline
