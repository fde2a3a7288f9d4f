#pragma once

#include <cstdint>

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

// The two views on the same rows, a row at a time, for a caller that never
// holds them whole: the left view's rows cut to the common area, the right
// view's turned, scaled and shifted onto them (bilinear). Both source
// pictures must outlive it. Throws NoAlignmentError when the views have no
// area in common.
class AlignedRows {
public:
    AlignedRows(const TBitmap& left, const TBitmap& right, const Alignment& alignment, double horizontalShift);

    const CropRect& Crop() const { return crop_; }
    int Width() const { return crop_.width; }
    int Height() const { return crop_.height; }
    // Row y (0 .. Height() - 1) of each view, Width() pixels.
    void LeftRow(int y, std::uint32_t* out) const;
    void RightRow(int y, std::uint32_t* out) const;

private:
    const TBitmap& left_;
    const TBitmap& right_;
    CropRect crop_;
    double x0_, dxx_, dxy_, y0_, dyx_, dyy_;  // where left pixel (x, y) lies in the right view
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
