#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "align/Align.h"
#include "platform/Bitmap.h"

namespace zorvel::align {

// A rectangle of the left view, in its pixels.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The largest rectangle of the left view whose every pixel also lies in the
// right view under the alignment, with the right view's content moved
// sideways by -horizontalShift (left view pixels): every disparity becomes
// d - horizontalShift. Empty (width 0) when the views do not overlap.
CropRect CommonArea(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& alignment,
                    double horizontalShift);

// Where a pixel (x, y) of the left view lies in the right one:
// (x0 + x dxx + y dxy, y0 + x dyx + y dyy) / (w0 + x dwx + y dwy), the
// divisor 1 but for a perspective alignment.
struct Mapping {
    double x0, dxx, dxy;
    double y0, dyx, dyy;
    double w0 = 1, dwx = 0, dwy = 0;
};

// The right view's content turned, scaled and shifted onto rows of the left
// view's common area (bilinear). Both row makers below use it, so their
// pixels are the same.
class RightWarp {
public:
    // Throws NoAlignmentError when the views have no area in common.
    RightWarp(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& alignment,
              double horizontalShift);

    const CropRect& Crop() const { return crop_; }
    // The right view's rows first ... last that row y of the result reads.
    void SourceRows(int y, int& first, int& last) const;
    // The most rows one row of the result reads.
    int MaxSourceRows() const;
    // Row y of the result, Crop().width pixels, from the right view's rows
    // first ... last (SourceRows) at rows[0] ... rows[last - first].
    void Row(int y, const std::uint32_t* const* rows, int first, std::uint32_t* out) const;

private:
    // Where pixel x of the result's row y lies in the right view, 48.16
    // fixed point (a perspective alignment).
    void FixedAt(int x, int y, std::int64_t& fx, std::int64_t& fy) const;
    void PerspectiveRow(int y, const std::uint32_t* const* rows, int first, std::uint32_t* out) const;

    int rightWidth_, rightHeight_;
    CropRect crop_;
    Mapping m_;
    bool perspective_;
};

// The two views on the same rows, a row at a time, for a caller that never
// holds them whole: the left view's rows cut to the common area, the right
// view's turned, scaled and shifted onto them (bilinear). Both source
// pictures must outlive it. Throws NoAlignmentError when the views have no
// area in common.
class AlignedRows {
public:
    AlignedRows(const TBitmap& left, const TBitmap& right, const Alignment& alignment, double horizontalShift);

    const CropRect& Crop() const { return warp_.Crop(); }
    int Width() const { return Crop().width; }
    int Height() const { return Crop().height; }
    // Row y (0 .. Height() - 1) of each view, Width() pixels.
    void LeftRow(int y, std::uint32_t* out) const;
    void RightRow(int y, std::uint32_t* out) const;

private:
    const TBitmap& left_;
    RightWarp warp_;
    std::vector<const std::uint32_t*> rightRows_;
};

// Reads the next count rows of a picture, top first, into rows[0] ...
// rows[count - 1].
using ReadNextRows = std::function<void(std::uint32_t* const* rows, int count)>;

// The aligned right view's rows made from the right view read top first a
// few rows at a time: only the rows that a row of the result reads (the
// turn and scale bound them) are held. Rows are asked for in increasing
// order. The same pixels as AlignedRows::RightRow.
class StreamedRightRows {
public:
    StreamedRightRows(const RightWarp& warp, int rightWidth, int rightHeight, ReadNextRows read);

    void Row(int y, std::uint32_t* out);
    // Reads the rows after the last one needed, for the errors they may hold.
    void ReadRest();

private:
    void ReadUpTo(int row, int keepFrom);

    const RightWarp& warp_;
    int height_;
    ReadNextRows read_;
    TBitmap ring_;  // source row r in ring row r % capacity
    int capacity_;
    int next_ = 0;  // the next source row to read
    std::vector<const std::uint32_t*> table_;
};

struct AlignedPair {
    TBitmap left;
    TBitmap right;
    CropRect crop;  // where both lie in the left view
};

// The two views on the same rows: the left view cut to the common area, the
// right view turned, scaled and shifted onto it (bilinear), of the same size.
// The right view's rows are made by `threads` threads. Throws
// NoAlignmentError when the views have no area in common.
AlignedPair ApplyAlignment(const TBitmap& left, const TBitmap& right, const Alignment& alignment,
                           double horizontalShift, int threads);

}  // namespace zorvel::align
