#pragma once

#include <string>

#include "align/LumaPyramid.h"
#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::align {

// No trustworthy fit between the two views: too little texture, or pictures
// of different scenes.
class NoAlignmentError : public PlatformError {
public:
    explicit NoAlignmentError(const std::string& message) : PlatformError(message) {}
};

// Where the right view's content lies relative to the left's: a point at
// (x, y) of the left view with the depth disparity d lies at
//     xRight = cxRight + scaleTerm (x - cxLeft + d) - turnTerm (y - cyLeft)
//     yRight = cyRight + turnTerm (x - cxLeft + d) + scaleTerm (y - cyLeft) + rowOffset
// of the right view, with each view's centre (cx, cy) = ((W - 1) / 2, (H - 1) / 2):
// the right camera saw the scene shifted by the disparity, and turned the
// whole by an angle t and scaled it by s, so that turnTerm = -s sin t and
// scaleTerm = s cos t. The disparity is left free: it carries the depth.
struct Alignment {
    double turnTerm = 0;
    double scaleTerm = 1;
    double rowOffset = 0;
    int matches = 0;               // matched points that agree with the fit
    int matchesFound = 0;          // matched points, agreeing or not
    // The check on points the fit was not made from (searched without it):
    // how many, and the median |dy| of their rows before and after the fit.
    int heldOutMatches = 0;
    double heldOutDyBeforePx = 0;
    double heldOutDyPx = 0;
    double residualDyRmsPx = 0;    // their rows' difference once corrected, rms
    // The disparity d among the agreeing points, in left view pixels: the
    // nearest (the smallest, 1st percentile) and the farthest (99th).
    double nearDisparity = 0;
    double farDisparity = 0;

    double RotationDegrees() const;  // counterclockwise on screen
    double Scale() const;
};

// The row offset at the left view's centre: its row y lies on row y + dy of the right.
double DyPixels(const Alignment& alignment, int leftHeight, int rightHeight);

// Finds the vertical offset, the turn and the scale of the right view
// relative to the left (up to about 5 % of the height, 4 degrees and 5 %),
// with any depth disparity up to about 5 % of the width. Throws
// NoAlignmentError when the pictures give no trustworthy fit. The fit looks
// at the pictures' brightness down to FitLevel of the left one's size.
Alignment EstimateAlignment(const TBitmap& left, const TBitmap& right);

// The same from the two views' brightness (both of the same level), for a
// caller that reads the pictures a band at a time or decodes them scaled.
// The work is shared by up to two threads; the fit does not depend on how many.
Alignment EstimateAlignment(const ViewBrightness& left, const ViewBrightness& right, int threads);

}  // namespace zorvel::align
