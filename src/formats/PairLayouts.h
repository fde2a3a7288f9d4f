#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "formats/RowSink.h"

namespace zorvel::formats {

// What a result shows of the two views: the anaglyph, or the views themselves
// in one of the forms stereo viewers, televisions and 3D monitors take.
enum class OutputLayout {
    Anaglyph,
    SideBySide,    // left view on the left
    Cross,         // left view on the right, for cross-eyed viewing
    OverUnder,     // left view on top
    UnderOver,     // left view below
    Left,          // the left view alone
    Right,         // the right view alone
    Rows,          // row-interlaced: left view on even rows (row 0 at the top)
    Columns,       // column-interlaced: left view on even columns
    Checkerboard,  // left view where row + column is even
    Wiggle,        // an animation: left view, then right view, again and again
};

// "anaglyph", "sbs", "cross", "over-under", "under-over", "left", "right",
// "rows", "columns", "checkerboard", "wiggle"; nullopt for anything else.
std::optional<OutputLayout> OutputLayoutNamed(std::string_view name);
std::string_view OutputLayoutName(OutputLayout layout);
// The names joined by "|", for help and messages.
std::string OutputLayoutNames();

// How a layout's result is made from two views of the same size.
enum class LayoutKind {
    Anaglyph,
    // Each result row is made from the left and right views' rows of the
    // same number (side by side, interlaced).
    RowWise,
    // The result's rows are one view's rows, then the other's (one over the
    // other; two frames of a wiggle or an MPO), or one view's alone.
    Stacked,
};
LayoutKind KindOf(OutputLayout layout);

// The result's size for two views of width x height: twice as wide or high
// for two views in one picture (half views: (width + 1) / 2 wide or
// (height + 1) / 2 high each, as televisions take them), the views' own size
// for a view alone or interlaced. A wiggle is given as its two frames, the
// left above the right.
struct ResultSize {
    int width;
    int height;
};
ResultSize ResultSizeOf(OutputLayout layout, bool half, int width, int height);

// A stacked result's parts, top first: which view (0 left, 1 right) and at
// which result row it starts; for one view alone, the second is unused.
struct StackedPart {
    int view;
    int firstRow;
};
struct StackedParts {
    StackedPart parts[2];
    int count;
};
StackedParts StackedPartsOf(OutputLayout layout, bool half, int height);

// Whether --half halves this layout's views (two views in one picture).
bool TakesHalf(OutputLayout layout);

// What is wrong with asking for this layout (given: named on the command
// line) in a result of this format ("PNG", "GIF", "JPS", "MPO" ... as the
// format table names them), for a message; empty when nothing is. A
// wiggle is a GIF or PNG animation, a GIF result only a wiggle; a JPS holds
// two views in one picture (cross-eyed unless told), an MPO the two views
// as they are.
std::string LayoutProblem(OutputLayout layout, bool given, std::string_view formatName);

// Result row y of a row-wise layout (width the views' width, out the result's
// width) from the two views' rows y.
void ComposeRow(OutputLayout layout, bool half, int y, const std::uint32_t* left, const std::uint32_t* right,
                int width, std::uint32_t* out);

// A row of width pixels at half width, (width + 1) / 2: each pair of pixels
// averaged (rounded half up), a last odd pixel kept.
void HalveRow(const std::uint32_t* in, int width, std::uint32_t* out);

// Result rows top ... top + band.Height() - 1 of a row-wise layout into
// result (resized to the result's width), from bands of the same rows of
// the two views.
void ComposeBand(OutputLayout layout, bool half, int top, const TBitmap& left, const TBitmap& right, TBitmap& result);

// Reads rows top ... top + count - 1 of a view (0 left, 1 right) into rows
// 0 ... count - 1 of band, sized by the reader; each view's rows are asked
// for in order.
using ViewBandReader = std::function<void(int view, int top, int count, TBitmap& band)>;

// Writes a layout other than the anaglyph to the sink a band at a time,
// from the views' rows as read: a stacked layout one view after the other
// (each halved in height when asked), a row-wise layout both views' bands
// at once. Bands hold at most about 4 MiB of a view's pixels and an even
// number of rows. rowsDone is told the view rows used after each band.
// Returns false when the sink failed (it says why); read's exceptions pass
// through.
bool PutLayoutRows(OutputLayout layout, bool half, int width, int height, const ViewBandReader& read, RowSink& sink,
                   const std::function<void(int rows)>& rowsDone);

// Two rows averaged pixel by pixel (rounded half up): a row of a half-height view.
void AverageRows(const std::uint32_t* a, const std::uint32_t* b, int width, std::uint32_t* out);

// The right view's row as the anaglyph takes it: pixel x is right[x + dx],
// black where that lies outside the row.
void ShiftRow(const std::uint32_t* right, int width, int dx, std::uint32_t* out);

}  // namespace zorvel::formats
