#pragma once

#include <array>
#include <string>
#include <vector>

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
    // A perspective fit (AlignModel::Perspective, kept when it held): the
    // right view's point of the left point (x, y) at disparity d is
    //     xRight = cxRight + (p[0] u + p[1] v + p[2]) / w
    //     yRight = cyRight + (p[3] u + p[4] v + p[5]) / w,  w = p[6] u + p[7] v + p[8]
    // with u = x - cxLeft + d, v = y - cyLeft: keystone (cameras turned
    // towards each other or tilted) besides the turn and scale. turnTerm,
    // scaleTerm and rowOffset then hold its similarity at the left view's centre.
    bool perspective = false;
    std::array<double, 9> toRight{};
    // Asked for a perspective fit: whether a plausible one was found and
    // checked, and the held-out
    // matches' |dy| under the similarity (median, 90th percentile) and under
    // the perspective fit (p90), the figures it was kept or refused by.
    bool perspectiveTried = false;
    double heldOutSimilarityDyPx = 0;
    double heldOutSimilarityP90Px = 0;
    double heldOutPerspectiveP90Px = 0;

    double RotationDegrees() const;  // counterclockwise on screen
    double Scale() const;
};

// What the fit may correct: the similarity (offset, turn, scale), or that
// and keystone as well.
enum class AlignModel { Similarity, Perspective };

// The same alignment for views scaled by 1 / factor (a preview of them).
Alignment ScaledAlignment(const Alignment& alignment, double factor);

// The row offset at the left view's centre: its row y lies on row y + dy of the right.
double DyPixels(const Alignment& alignment, int leftHeight, int rightHeight);

// Finds the vertical offset, the turn and the scale of the right view
// relative to the left (up to about 5 % of the height, 4 degrees and 5 %),
// with any depth disparity up to about 5 % of the width. Throws
// NoAlignmentError when the pictures give no trustworthy fit. The fit looks
// at the pictures' brightness down to FitLevel of the left one's size.
// With AlignModel::Perspective the rows are then fitted by a projective map
// as well; it is kept only when it lowers the vertical disparity of the
// matches held out of it (90th percentile, the median not raised), else the
// similarity stays.
Alignment EstimateAlignment(const TBitmap& left, const TBitmap& right,
                            AlignModel model = AlignModel::Similarity);

// The same from the two views' brightness (both of the same level), for a
// caller that reads the pictures a band at a time or decodes them scaled.
// The work is shared by up to two threads; the fit does not depend on how many.
Alignment EstimateAlignment(const ViewBrightness& left, const ViewBrightness& right, int threads,
                            AlignModel model = AlignModel::Similarity);

// A matched point: where it lies in each view, picture coordinates from
// the view's centre.
struct PointMatch {
    double leftX, leftY;
    double rightX, rightY;
};

// The last step of EstimateAlignment on matches already found: the fit from
// `fitted`, checked on `heldOut` (found without it), for views of the given
// sizes. Throws NoAlignmentError as EstimateAlignment does.
Alignment FitMatches(std::vector<PointMatch> fitted, const std::vector<PointMatch>& heldOut, int leftWidth,
                     int leftHeight, int rightHeight, AlignModel model);

}  // namespace zorvel::align
