#include "align/Align.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "align/LumaPyramid.h"

namespace zorvel::align {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Every tuning value of the fit.
struct Tuning {
    // The coarsest level, searched whole, is at least coarseWidth wide; the
    // middle level, where the points that make the fit are found, at least
    // middleWidth.
    int coarseWidth = 160;
    int coarseHeight = 80;
    int middleWidth = 600;
    // Smaller pictures are not aligned.
    int minSide = 64;
    // Within what the views may differ: offset (of the height), turn, scale,
    // and the disparity (of the width) either way: a two-camera rig's views
    // of near things lie far apart.
    double maxOffset = 0.05;
    double maxTurn = 4.0 * kPi / 180;
    double maxScaleChange = 0.05;
    double maxDisparity = 0.25;
    // A corner's least brightness change over its 5 x 5 window, squared steps
    // summed: about half a level a pixel across the window.
    float minCornerStrength = 25 * 0.25f;
    // The coarse level: the strongest corner of each cell of this grid,
    // squares of this radius, the least correlation of a match.
    int coarseCellsX = 12;
    int coarseCellsY = 8;
    int coarseRadius = 4;
    float coarseMinScore = 0.7f;
    // The coarse fit: a match agrees within this many pixels of the coarse
    // level; the least agreeing, in number and in percent of those found.
    int coarseAgreePx = 1;
    std::size_t coarseMinAgreeing = 8;
    std::size_t coarseMinAgreeingPercent = 30;
    // The searches on the coarsest level reach this many pixels beyond what
    // the offset, turn, scale and disparity allow.
    int coarseReachMargin = 2;
    // The disparities the coarse fit saw, kept on a grid of this many cells.
    int boundsCellsX = 8;
    int boundsCellsY = 6;
    // A best place is ambiguous when another, more than peakNeighbourhood
    // pixels from it, scores within ambiguityMargin of it.
    int peakNeighbourhood = 2;
    float ambiguityMargin = 0.02f;
    // The middle level: at most middleCorners corners, at least
    // 1/middleSpacing of the width apart; on the way down the least
    // correlation of each level's small search.
    int middleCorners = 400;
    int middleSpacing = 60;
    int minSpacing = 4;
    int middleRadius = 5;
    float middleMinScore = 0.75f;
    // The middle level's search: the disparities seen nearby widened by this
    // many coarse pixels either way, the predicted rows by this many of the
    // middle level.
    double disparityMarginCoarsePx = 1.5;
    int rowMarginPx = 2;
    // Each finer level's search: this many pixels either way of where the
    // level above put the point.
    int stepReach = 2;
    float stepMinScore = 0.6f;
    // The refinement on the finest level: squares of this radius; at most
    // refineIterations steps, settled when a step is below refineSettledPx,
    // lost when it drifts more than refineMaxDriftPx from its start or
    // correlates less than refineMinScore. Squares whose mean squared
    // gradient is below refineMinGradient, or whose gradients all run one
    // way (refineMinConditioning), are not refined.
    int refineRadius = 8;
    int refineIterations = 20;
    double refineSettledPx = 0.01;
    double refineMaxDriftPx = 3;
    double refineMinScore = 0.8;
    double refineMinGradient = 0.02;
    double refineMinConditioning = 1e-6;
    // A match agrees with a fit of the rows when its row lies within this
    // share of the picture's larger side (at least a pixel): lens distortion
    // grows with the picture, and so does what a similarity leaves of it.
    double agreeShare = 0.00075;
    double minAgreePx = 1.5;
    // The least agreeing matches, in number and as a share of those found.
    std::size_t minAgreeing = 12;
    double minAgreeingShare = 0.1;
    // Every heldOutEvery-th corner is kept out of the fit and searched over
    // rows the fit did not predict; the fit must bring those matches' rows
    // closer, and needs at least minHeldOut of them to show it.
    std::size_t heldOutEvery = 4;
    std::size_t minHeldOut = 8;
    // A fit that leaves them less than this (pixels, median) passes too: a
    // pair that was aligned already stays so, within what matching resolves.
    double alignedDyPx = 0.25;
    // A fit is plausible when its turn and scale change lie within this
    // multiple of the most the views may differ by.
    double plausibleSlack = 1.5;
    int ransacDraws = 500;
    unsigned ransacSeed = 12345;
    // Least-squares rounds over the agreeing matches after the draws.
    int refitRounds = 2;
    // The perspective fit of the rows: its draws of five matches, its
    // least-squares rounds, and how far its keystone may stretch the rows:
    // the divisor of the projective map (1 at the centre) stays within
    // this of 1 at the pictures' corners.
    int projectiveDraws = 1500;
    int projectiveRounds = 4;
    double maxKeystone = 0.15;
    // The held-out matches' |dy| the perspective fit is judged by: this
    // percentile must fall, the median not rise.
    double heldOutUpperPercentile = 0.9;
    // The nearest and farthest disparity reported: these percentiles.
    double nearPercentile = 0.01;
    double farPercentile = 0.99;
};
constexpr Tuning kTuning;

struct Point {
    int x;
    int y;
};

// The smaller eigenvalue of the gradients' structure tensor over 5 x 5
// pixels (Shi and Tomasi) at every pixel at least margin from the border;
// zero elsewhere.
std::vector<float> CornerStrength(const LumaPlane& plane, int margin)
{
    const int w = plane.width;
    const int h = plane.height;
    std::vector<float> strength(static_cast<std::size_t>(w) * h, 0.0f);
    std::vector<float> gxx(strength.size(), 0.0f), gxy(strength.size(), 0.0f), gyy(strength.size(), 0.0f);
    for (int y = 1; y < h - 1; ++y) {
        const float* up = plane.Row(y - 1);
        const float* row = plane.Row(y);
        const float* down = plane.Row(y + 1);
        for (int x = 1; x < w - 1; ++x) {
            const float gx = 0.5f * (row[x + 1] - row[x - 1]);
            const float gy = 0.5f * (down[x] - up[x]);
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            gxx[i] = gx * gx;
            gxy[i] = gx * gy;
            gyy[i] = gy * gy;
        }
    }
    const int m = std::max(margin, 3);
    for (int y = m; y < h - m; ++y)
        for (int x = m; x < w - m; ++x) {
            float sxx = 0, sxy = 0, syy = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                const std::size_t i = static_cast<std::size_t>(y + dy) * w + x;
                for (int dx = -2; dx <= 2; ++dx) {
                    sxx += gxx[i + dx];
                    sxy += gxy[i + dx];
                    syy += gyy[i + dx];
                }
            }
            const float half = 0.5f * (sxx + syy);
            const float d = 0.5f * (sxx - syy);
            strength[static_cast<std::size_t>(y) * w + x] = half - std::sqrt(d * d + sxy * sxy);
        }
    return strength;
}

// The strongest corner of each cell of a grid, so that the points spread
// over the whole picture; none weaker than minStrength (squared brightness
// steps summed over the window), which keeps flat and blank areas out.
std::vector<Point> CornersByCell(const LumaPlane& plane, int cellsX, int cellsY, int margin, float minStrength)
{
    const int w = plane.width;
    const int h = plane.height;
    std::vector<Point> corners;
    if (w < 2 * margin + 8 || h < 2 * margin + 8) return corners;
    const std::vector<float> strength = CornerStrength(plane, margin);
    const int x0 = std::max(margin, 3), y0 = std::max(margin, 3);
    const double cellW = static_cast<double>(w - 2 * x0) / cellsX;
    const double cellH = static_cast<double>(h - 2 * y0) / cellsY;
    std::vector<float> best(static_cast<std::size_t>(cellsX) * cellsY, minStrength);
    std::vector<Point> bestAt(best.size(), Point{-1, -1});
    for (int y = y0; y < h - y0; ++y) {
        const int cy = std::min(static_cast<int>((y - y0) / cellH), cellsY - 1);
        for (int x = x0; x < w - x0; ++x) {
            const float s = strength[static_cast<std::size_t>(y) * w + x];
            const std::size_t cell = static_cast<std::size_t>(cy) * cellsX +
                                     std::min(static_cast<int>((x - x0) / cellW), cellsX - 1);
            if (s > best[cell]) {
                best[cell] = s;
                bestAt[cell] = Point{x, y};
            }
        }
    }
    for (const Point& p : bestAt)
        if (p.x >= 0) corners.push_back(p);
    return corners;
}

// The strongest corners, at most count, none closer than spacing to a
// stronger one: more points where the picture has more detail, as a feature
// detector finds them, but never clustered on one spot. None weaker than
// minStrength. In the order of their place (rows, then columns).
std::vector<Point> StrongestCorners(const LumaPlane& plane, int count, int spacing, int margin, float minStrength)
{
    const int w = plane.width;
    const int h = plane.height;
    std::vector<Point> corners;
    if (w < 2 * margin + 8 || h < 2 * margin + 8) return corners;
    const std::vector<float> strength = CornerStrength(plane, margin);
    auto at = [&](int x, int y) { return strength[static_cast<std::size_t>(y) * w + x]; };
    std::vector<std::pair<float, Point>> candidates;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const float s = at(x, y);
            if (s < minStrength || s < at(x - 1, y) || s <= at(x + 1, y) || s < at(x, y - 1) || s <= at(x, y + 1))
                continue;
            candidates.push_back({s, Point{x, y}});
        }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& p, const auto& q) { return p.first > q.first; });
    // Taken places on a grid of spacing-sized cells: a point's neighbours
    // within spacing lie in the 3 x 3 cells around it.
    const int gw = w / spacing + 1, gh = h / spacing + 1;
    std::vector<std::vector<Point>> taken(static_cast<std::size_t>(gw) * gh);
    for (const auto& candidate : candidates) {
        if (static_cast<int>(corners.size()) >= count) break;
        const Point p = candidate.second;
        const int gx = p.x / spacing, gy = p.y / spacing;
        bool free = true;
        for (int y = std::max(0, gy - 1); y <= std::min(gh - 1, gy + 1) && free; ++y)
            for (int x = std::max(0, gx - 1); x <= std::min(gw - 1, gx + 1) && free; ++x)
                for (const Point& q : taken[static_cast<std::size_t>(y) * gw + x])
                    if ((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) < spacing * spacing) free = false;
        if (!free) continue;
        taken[static_cast<std::size_t>(gy) * gw + gx].push_back(p);
        corners.push_back(p);
    }
    std::sort(corners.begin(), corners.end(), [](Point p, Point q) { return p.y != q.y ? p.y < q.y : p.x < q.x; });
    return corners;
}

// A square of the left view around a point, its mean taken off.
struct Template {
    int radius = 0;
    std::vector<float> values;
    double energy = 0;  // sum of squares
};

template <class Plane>
Template MakeTemplate(const Plane& plane, Point at, int radius)
{
    Template t;
    t.radius = radius;
    const int side = 2 * radius + 1;
    t.values.reserve(static_cast<std::size_t>(side) * side);
    double sum = 0;
    for (int y = at.y - radius; y <= at.y + radius; ++y)
        for (int x = at.x - radius; x <= at.x + radius; ++x) {
            t.values.push_back(plane.At(x, y));
            sum += plane.At(x, y);
        }
    const float mean = static_cast<float>(sum / t.values.size());
    for (float& v : t.values) {
        v -= mean;
        t.energy += static_cast<double>(v) * v;
    }
    return t;
}

// Sums and sums of squares of a plane from its top left corner, for the
// brightness spread under every square in constant time.
struct Integral {
    int stride = 0;
    std::vector<double> sum;
    std::vector<double> squares;

    explicit Integral(const LumaPlane& plane) : stride(plane.width + 1)
    {
        sum.assign(static_cast<std::size_t>(stride) * (plane.height + 1), 0.0);
        squares.assign(sum.size(), 0.0);
        for (int y = 0; y < plane.height; ++y) {
            double rowSum = 0, rowSquares = 0;
            const float* row = plane.Row(y);
            for (int x = 0; x < plane.width; ++x) {
                rowSum += row[x];
                rowSquares += static_cast<double>(row[x]) * row[x];
                const std::size_t i = static_cast<std::size_t>(y + 1) * stride + x + 1;
                sum[i] = sum[i - stride] + rowSum;
                squares[i] = squares[i - stride] + rowSquares;
            }
        }
    }
    // Over the square of the given radius around (x, y).
    void Square(int x, int y, int radius, double& s, double& q) const
    {
        const std::size_t top = static_cast<std::size_t>(y - radius) * stride;
        const std::size_t bottom = static_cast<std::size_t>(y + radius + 1) * stride;
        const int left = x - radius;
        const int right = x + radius + 1;
        s = sum[bottom + right] - sum[bottom + left] - sum[top + right] + sum[top + left];
        q = squares[bottom + right] - squares[bottom + left] - squares[top + right] + squares[top + left];
    }
};

struct Found {
    double x = 0;
    double y = 0;
    float score = -1;
};

// The best place of the template in plane for centres x0..x1, y0..y1 by
// normalised cross-correlation, to a fraction of a pixel (a parabola through
// the scores beside the best); the plane's sums come from integral when
// given. Not found (score -1) when the best is weaker
// than minScore or when another place, not next to it, scores about as well.
template <class Plane>
Found SearchTemplate(const Template& t, const Plane& plane, const Integral* integral, int x0, int x1, int y0, int y1,
                     float minScore)
{
    const int r = t.radius;
    x0 = std::max(x0, r);
    y0 = std::max(y0, r);
    x1 = std::min(x1, plane.width - 1 - r);
    y1 = std::min(y1, plane.height - 1 - r);
    Found found;
    if (x0 > x1 || y0 > y1 || t.energy <= 0) return found;
    const int cols = x1 - x0 + 1;
    const int rows = y1 - y0 + 1;
    const int side = 2 * r + 1;
    const double n = static_cast<double>(side) * side;
    std::vector<float> scores(static_cast<std::size_t>(cols) * rows);
    int bestI = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            double cross = 0, s = 0, q = 0;
            const float* tv = t.values.data();
            for (int dy = -r; dy <= r; ++dy) {
                const auto* row = plane.Row(y + dy) + x - r;
                float partial = 0;
                for (int dx = 0; dx < side; ++dx) partial += tv[dx] * row[dx];
                cross += partial;
                tv += side;
                if (!integral) {
                    float rowSum = 0, rowSquares = 0;
                    for (int dx = 0; dx < side; ++dx) {
                        const float value = row[dx];
                        rowSum += value;
                        rowSquares += value * value;
                    }
                    s += rowSum;
                    q += rowSquares;
                }
            }
            if (integral) integral->Square(x, y, r, s, q);
            const double variance = q - s * s / n;
            const double score = variance > 1e-6 ? cross / std::sqrt(t.energy * variance) : -1.0;
            const int i = (y - y0) * cols + (x - x0);
            scores[static_cast<std::size_t>(i)] = static_cast<float>(score);
            if (scores[static_cast<std::size_t>(i)] > scores[static_cast<std::size_t>(bestI)]) bestI = i;
        }
    const float best = scores[static_cast<std::size_t>(bestI)];
    if (best < minScore) return found;
    const int bx = bestI % cols;
    const int by = bestI / cols;
    float second = -1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            if (std::abs(x - bx) > kTuning.peakNeighbourhood || std::abs(y - by) > kTuning.peakNeighbourhood)
                second = std::max(second, scores[static_cast<std::size_t>(y) * cols + x]);
    if (second > best - kTuning.ambiguityMargin) return found;
    auto peak = [](float before, float at, float after) {
        const float curve = before - 2 * at + after;
        return curve < 0 ? std::clamp(0.5f * (before - after) / curve, -0.5f, 0.5f) : 0.0f;
    };
    found.x = x0 + bx;
    found.y = y0 + by;
    if (bx > 0 && bx < cols - 1) found.x += peak(scores[bestI - 1], best, scores[bestI + 1]);
    if (by > 0 && by < rows - 1) found.y += peak(scores[bestI - cols], best, scores[bestI + cols]);
    found.score = best;
    return found;
}

// A point of the left view and where it lies in the right, picture
// coordinates from each view's centre.
using Match = PointMatch;

// The turn, scale and offset, as Alignment holds them: a left point (x, y)
// at disparity d lies at (scaleTerm (x + d) - turnTerm y,
// turnTerm (x + d) + scaleTerm y + rowOffset) of the right view.
struct Similarity {
    double turnTerm = 0, scaleTerm = 1, rowOffset = 0;
};

// The same undone: the left row of a right point,
//     leftY = perColumn rightX + perRow rightY + offset.
// The fit is made this way round because the disparity, unknown, is then out
// of it: the right camera turned what it saw, disparity included.
struct RowFit {
    double perColumn = 0, perRow = 1, offset = 0;
};

Similarity Forward(const RowFit& rows)
{
    const double norm = rows.perColumn * rows.perColumn + rows.perRow * rows.perRow;
    return Similarity{-rows.perColumn / norm, rows.perRow / norm, -rows.offset / rows.perRow};
}

double RowResidual(const RowFit& rows, const Match& m)
{
    return m.leftY - (rows.perColumn * m.rightX + rows.perRow * m.rightY + rows.offset);
}

bool SolveRows(const std::vector<Match>& matches, const std::vector<int>& use, RowFit& fit)
{
    // Normal equations of leftY = perColumn rightX + perRow rightY + offset.
    double m[3][4] = {};
    for (int i : use) {
        const Match& match = matches[static_cast<std::size_t>(i)];
        const double row[4] = {match.rightX, match.rightY, 1.0, match.leftY};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m[r][c] += row[r] * row[c];
    }
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-9) return false;
        for (int c = 0; c < 4; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            const double factor = m[r][col] / m[col][col];
            for (int c = col; c < 4; ++c) m[r][c] -= factor * m[col][c];
        }
    }
    fit.perColumn = m[0][3] / m[0][0];
    fit.perRow = m[1][3] / m[1][1];
    fit.offset = m[2][3] / m[2][2];
    return std::isfinite(fit.perColumn) && std::isfinite(fit.perRow) && std::isfinite(fit.offset) &&
           std::fabs(fit.perRow) > 0.5;
}

bool Plausible(const RowFit& rows)
{
    const Similarity fit = Forward(rows);
    const double scale = std::hypot(fit.turnTerm, fit.scaleTerm);
    return std::fabs(scale - 1) <= kTuning.plausibleSlack * kTuning.maxScaleChange &&
           std::fabs(std::atan2(-fit.turnTerm, fit.scaleTerm)) <= kTuning.plausibleSlack * kTuning.maxTurn;
}

// The row fit that most matches agree with, within threshold pixels
// (RANSAC on three points), refined by least squares over those matches.
// Returns the agreeing matches; none when no plausible fit has minAgreeing.
std::vector<int> FitRowsRobustly(const std::vector<Match>& matches, double threshold, std::size_t minAgreeing,
                                 RowFit& fit)
{
    std::vector<int> best;
    if (matches.size() < std::max<std::size_t>(minAgreeing, 3)) return best;
    std::mt19937 random(kTuning.ransacSeed);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(matches.size()) - 1);
    std::vector<int> agreeing;
    for (int iteration = 0; iteration < kTuning.ransacDraws; ++iteration) {
        const int i = pick(random), j = pick(random), k = pick(random);
        if (i == j || j == k || i == k) continue;
        RowFit trial;
        if (!SolveRows(matches, {i, j, k}, trial) || !Plausible(trial)) continue;
        agreeing.clear();
        for (std::size_t m = 0; m < matches.size(); ++m)
            if (std::fabs(RowResidual(trial, matches[m])) <= threshold) agreeing.push_back(static_cast<int>(m));
        if (agreeing.size() > best.size()) best = agreeing;
    }
    if (best.size() < minAgreeing) return {};
    // Refit on the agreeing matches, then again on those the refit keeps.
    for (int round = 0; round < kTuning.refitRounds; ++round) {
        if (!SolveRows(matches, best, fit)) return {};
        agreeing.clear();
        for (std::size_t m = 0; m < matches.size(); ++m)
            if (std::fabs(RowResidual(fit, matches[m])) <= threshold) agreeing.push_back(static_cast<int>(m));
        if (agreeing.size() < minAgreeing) return {};
        best = agreeing;
    }
    if (!SolveRows(matches, best, fit) || !Plausible(fit)) return {};
    return best;
}

double Percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) return 0;
    const auto k = static_cast<std::size_t>(std::lround(fraction * (values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

// A view: its brightness at the fit's finest level, the levels from the
// middle one up, the centre.
struct View {
    BytePlane base;
    int baseLevel;
    LumaPyramid pyramid;
    double cx, cy;
    View(const ViewBrightness& v, int first, int last)
        : base(v.Plane()), baseLevel(v.level), pyramid(v, first, last), cx((v.width - 1) / 2.0),
          cy((v.height - 1) / 2.0)
    {
    }
};

// The disparity of a match: how far right of the left point the right one
// lies once the turn and scale are undone.
double HorizontalRest(const Similarity& fit, const Match& m)
{
    return (fit.scaleTerm * m.rightX + fit.turnTerm * (m.rightY - fit.rowOffset)) /
               (fit.turnTerm * fit.turnTerm + fit.scaleTerm * fit.scaleTerm) -
           m.leftX;
}

// Refines where a left point (a whole pixel of the finest level) lies in the
// right view, from a start within a pixel or two, by Lucas-Kanade steps: the
// right square is sampled turned and scaled by the fit, its brightness
// matched to the left's. Level coordinates. False when it does not settle.
bool RefineOnBase(const BytePlane& left, const BytePlane& right, const Similarity& fit, int leftX, int leftY,
                  double& rightX, double& rightY)
{
    constexpr int radius = kTuning.refineRadius;
    constexpr int side = 2 * radius + 1;
    if (leftX - radius - 1 < 0 || leftY - radius - 1 < 0 || leftX + radius + 1 >= left.width ||
        leftY + radius + 1 >= left.height)
        return false;
    float values[side * side], gx[side * side], gy[side * side];
    double mean = 0;
    double hxx = 0, hxy = 0, hyy = 0;
    for (int dy = -radius, i = 0; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx, ++i) {
            values[i] = left.At(leftX + dx, leftY + dy);
            gx[i] = 0.5f * (left.At(leftX + dx + 1, leftY + dy) - left.At(leftX + dx - 1, leftY + dy));
            gy[i] = 0.5f * (left.At(leftX + dx, leftY + dy + 1) - left.At(leftX + dx, leftY + dy - 1));
            mean += values[i];
            hxx += gx[i] * gx[i];
            hxy += gx[i] * gy[i];
            hyy += gy[i] * gy[i];
        }
    mean /= side * side;
    double spread = 0;
    for (float v : values) spread += (v - mean) * (v - mean);
    const double det = hxx * hyy - hxy * hxy;
    if (det <= kTuning.refineMinConditioning * (hxx + hyy) * (hxx + hyy) ||
        hxx + hyy < side * side * kTuning.refineMinGradient)
        return false;
    const double startX = rightX, startY = rightY;
    const double reach = (radius + 2) * 1.1;  // the turned square's farthest sample, and its neighbour
    float sampled[side * side];
    for (int iteration = 0; iteration < kTuning.refineIterations; ++iteration) {
        if (rightX - reach < 0 || rightY - reach < 0 || rightX + reach > right.width - 1 ||
            rightY + reach > right.height - 1)
            return false;
        double sMean = 0;
        for (int dy = -radius, i = 0; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx, ++i) {
                sampled[i] = right.Sample(rightX + fit.scaleTerm * dx - fit.turnTerm * dy,
                                          rightY + fit.turnTerm * dx + fit.scaleTerm * dy);
                sMean += sampled[i];
            }
        sMean /= side * side;
        double sSpread = 0;
        for (float v : sampled) sSpread += (v - sMean) * (v - sMean);
        if (sSpread <= 0) return false;
        const double gain = std::sqrt(spread / sSpread);
        double ex = 0, ey = 0, cross = 0;
        for (int i = 0; i < side * side; ++i) {
            const double matched = (sampled[i] - sMean) * gain;
            const double e = (values[i] - mean) - matched;
            ex += gx[i] * e;
            ey += gy[i] * e;
            cross += (values[i] - mean) * (sampled[i] - sMean);
        }
        const double stepX = (hyy * ex - hxy * ey) / det;
        const double stepY = (hxx * ey - hxy * ex) / det;
        rightX += stepX;
        rightY += stepY;
        if (std::fabs(rightX - startX) > kTuning.refineMaxDriftPx || std::fabs(rightY - startY) > kTuning.refineMaxDriftPx)
            return false;
        if (std::fabs(stepX) < kTuning.refineSettledPx && std::fabs(stepY) < kTuning.refineSettledPx)
            return cross / std::sqrt(spread * sSpread) >= kTuning.refineMinScore;
    }
    return false;
}

// The disparities the coarse fit saw bound the finer search: over the whole
// picture, and in each cell of a grid from its own and its neighbours'.
class DisparityBounds {
public:
    DisparityBounds(int width, int height)
        : width_(width), height_(height), low_(kCells, 1e300), high_(kCells, -1e300)
    {
    }

    bool Empty() const { return allLow_ > allHigh_; }

    void Add(double x, double y, double disparity)
    {
        const int gx = CellX(x), gy = CellY(y);
        for (int cellY = std::max(0, gy - 1); cellY <= std::min(kGridY - 1, gy + 1); ++cellY)
            for (int cellX = std::max(0, gx - 1); cellX <= std::min(kGridX - 1, gx + 1); ++cellX) {
                const int cell = cellY * kGridX + cellX;
                low_[cell] = std::min(low_[cell], disparity);
                high_[cell] = std::max(high_[cell], disparity);
            }
        allLow_ = std::min(allLow_, disparity);
        allHigh_ = std::max(allHigh_, disparity);
    }

    // The disparities to search at a left point (picture coordinates from the centre).
    void Range(double x, double y, double& low, double& high) const
    {
        const int cell = CellY(y) * kGridX + CellX(x);
        const bool seen = low_[cell] <= high_[cell];
        low = seen ? low_[cell] : allLow_;
        high = seen ? high_[cell] : allHigh_;
    }

private:
    static constexpr int kGridX = kTuning.boundsCellsX, kGridY = kTuning.boundsCellsY, kCells = kGridX * kGridY;
    int CellX(double x) const { return std::clamp(static_cast<int>((x / width_ + 0.5) * kGridX), 0, kGridX - 1); }
    int CellY(double y) const { return std::clamp(static_cast<int>((y / height_ + 0.5) * kGridY), 0, kGridY - 1); }

    int width_, height_;
    std::vector<double> low_, high_;
    double allLow_ = 1e300, allHigh_ = -1e300;
};

// The views' pyramids and levels: the finest (base), the middle level where
// the fit's corners are found and the coarsest, searched whole.
struct Views {
    int base, middle, coarse;
    std::unique_ptr<View> left, right;
};

Views MakeViews(const ViewBrightness& left, const ViewBrightness& right, int threads)
{
    Views views;
    views.base = left.level;
    const int width = left.width, height = left.height;
    views.coarse = views.base + 1;
    while ((width >> (views.coarse + 1)) >= kTuning.coarseWidth &&
           (height >> (views.coarse + 1)) >= kTuning.coarseHeight)
        ++views.coarse;
    views.middle = views.base + 1;
    while ((width >> (views.middle + 1)) >= kTuning.middleWidth && views.middle < views.coarse) ++views.middle;
    // The levels between the finest and the middle one serve only to follow
    // points down: they are made around each point, not whole.
    auto make = [&](const ViewBrightness& v) { return std::make_unique<View>(v, views.middle, views.coarse); };
    if (threads > 1) {
        std::thread other([&] { views.right = make(right); });
        views.left = make(left);
        other.join();
    } else {
        views.left = make(left);
        views.right = make(right);
    }
    views.coarse = std::min(views.left->pyramid.Last(), views.right->pyramid.Last());
    if (views.coarse < views.middle || right.level != views.base)
        throw NoAlignmentError("The pictures are too small to align");
    return views;
}

// How far a search on the coarsest level (the left view's plane given)
// reaches either way to cover every offset, turn, scale and disparity the
// views may differ by.
struct Reach {
    int x, y;
};

Reach CoarseReach(const LumaPlane& left)
{
    const double width = left.width, height = left.height;
    const double turnSin = std::sin(kTuning.maxTurn);
    return Reach{static_cast<int>(std::ceil((kTuning.maxDisparity + kTuning.maxScaleChange / 2) * width +
                                            turnSin * height / 2)) + kTuning.coarseReachMargin,
                 static_cast<int>(std::ceil((kTuning.maxOffset + kTuning.maxScaleChange / 2) * height +
                                            turnSin * width / 2)) + kTuning.coarseReachMargin};
}

// The coarsest level: well spread corners searched over the whole range the
// views may differ by, then the row fit most of them agree on. Adds the
// disparities of the agreeing matches to bounds.
Similarity CoarseFit(const Views& views, DisparityBounds& bounds)
{
    const int level = views.coarse;
    const LumaPlane& left = views.left->pyramid.Level(level);
    const LumaPlane& right = views.right->pyramid.Level(level);
    const int radius = kTuning.coarseRadius;
    const std::vector<Point> points = CornersByCell(left, kTuning.coarseCellsX, kTuning.coarseCellsY, radius + 1,
                                                    kTuning.minCornerStrength);
    const Integral integral(right);
    const Reach reach = CoarseReach(left);
    // The right view's centre in the left view's level coordinates.
    const double shiftX = ToLevel(views.right->cx, level) - ToLevel(views.left->cx, level);
    const double shiftY = ToLevel(views.right->cy, level) - ToLevel(views.left->cy, level);
    std::vector<Match> matches;
    for (const Point& p : points) {
        const int centreX = static_cast<int>(std::lround(p.x + shiftX));
        const int centreY = static_cast<int>(std::lround(p.y + shiftY));
        const Found found = SearchTemplate(MakeTemplate(left, p, radius), right, &integral, centreX - reach.x,
                                           centreX + reach.x, centreY - reach.y, centreY + reach.y,
                                           kTuning.coarseMinScore);
        if (found.score < 0) continue;
        matches.push_back(Match{ToPicture(p.x, level) - views.left->cx, ToPicture(p.y, level) - views.left->cy,
                                ToPicture(found.x, level) - views.right->cx,
                                ToPicture(found.y, level) - views.right->cy});
    }
    RowFit rows;
    const std::vector<int> agreeing = FitRowsRobustly(
        matches, kTuning.coarseAgreePx << level,
        std::max(kTuning.coarseMinAgreeing, matches.size() * kTuning.coarseMinAgreeingPercent / 100), rows);
    if (agreeing.empty())
        throw NoAlignmentError("No alignment found: the pictures have too little detail in common");
    const Similarity fit = Forward(rows);
    for (int i : agreeing) {
        const Match& m = matches[static_cast<std::size_t>(i)];
        bounds.Add(m.leftX, m.leftY, HorizontalRest(fit, m));
    }
    return fit;
}

// Follows corners of the middle level into the right view: a search there,
// along the rows the coarse fit predicts (or over every row the views' offset
// allows) and across the disparities seen nearby, then down the finer levels
// with a small search each to the finest, where the point is refined to a
// fraction of a pixel.
class Follower {
public:
    Follower(const Views& views, const Similarity& fit, const DisparityBounds& bounds)
        : v_(views), fit_(fit), bounds_(bounds), integral_(views.right->pyramid.Level(views.middle)),
          coarseIntegral_(views.right->pyramid.Level(views.coarse))
    {
    }

    // Where a middle level corner lies in the right view, in picture
    // coordinates from the centres; false when it is lost on the way.
    // rowsFree: its rows searched over the whole offset the views may have,
    // not where the fit predicts them.
    bool Follow(const Point& p, bool rowsFree, Match& match) const
    {
        Found found;
        if (!SearchMiddle(p, rowsFree, found)) return false;
        return Descend(p, found, match);
    }

private:
    bool SearchMiddle(const Point& p, bool rowsFree, Found& found) const;
    bool SearchFree(const Point& p, Found& found) const;
    bool Descend(const Point& p, const Found& found, Match& match) const;
    bool Step(int level, const Point& at, int fromX, int fromY, Found& step) const;

    const Views& v_;
    const Similarity& fit_;
    const DisparityBounds& bounds_;
    Integral integral_;
    Integral coarseIntegral_;
};

// The search of a held-out corner, free of the fit: over the whole range the
// views may differ by on the coarsest level, as the rough fit's corners are,
// then a small search on each level down to the middle one.
bool Follower::SearchFree(const Point& p, Found& found) const
{
    const int coarse = v_.coarse, middle = v_.middle;
    const LumaPlane& left = v_.left->pyramid.Level(coarse);
    const int radius = kTuning.coarseRadius;
    const Point atCoarse{static_cast<int>(std::lround(ToLevel(ToPicture(p.x, middle), coarse))),
                         static_cast<int>(std::lround(ToLevel(ToPicture(p.y, middle), coarse)))};
    if (atCoarse.x < radius || atCoarse.y < radius || atCoarse.x >= left.width - radius ||
        atCoarse.y >= left.height - radius)
        return false;
    const Reach reach = CoarseReach(left);
    const int centreX = static_cast<int>(
        std::lround(atCoarse.x + ToLevel(v_.right->cx, coarse) - ToLevel(v_.left->cx, coarse)));
    const int centreY = static_cast<int>(
        std::lround(atCoarse.y + ToLevel(v_.right->cy, coarse) - ToLevel(v_.left->cy, coarse)));
    found = SearchTemplate(MakeTemplate(left, atCoarse, radius), v_.right->pyramid.Level(coarse), &coarseIntegral_,
                           centreX - reach.x, centreX + reach.x, centreY - reach.y, centreY + reach.y,
                           kTuning.coarseMinScore);
    for (int level = coarse - 1; level >= middle && found.score >= 0; --level) {
        const Point atLevel{static_cast<int>(std::lround(ToLevel(ToPicture(p.x, middle), level))),
                            static_cast<int>(std::lround(ToLevel(ToPicture(p.y, middle), level)))};
        const int fromX = static_cast<int>(std::lround(ToLevel(ToPicture(found.x, level + 1), level)));
        const int fromY = static_cast<int>(std::lround(ToLevel(ToPicture(found.y, level + 1), level)));
        if (!Step(level, atLevel, fromX, fromY, found)) return false;
        // The middle level's corner, not the nearest pixel, is where Descend starts.
        if (level == middle) {
            found.x += p.x - atLevel.x;
            found.y += p.y - atLevel.y;
        }
    }
    return found.score >= 0;
}

// The middle level's search of a corner along the rows the coarse fit
// predicts, over the disparities the coarse fit saw around it.
bool Follower::SearchMiddle(const Point& p, bool rowsFree, Found& found) const
{
    if (rowsFree) return SearchFree(p, found);
    const int middle = v_.middle;
    const double coarsePixel = static_cast<double>(1 << v_.coarse);
    const double middlePixel = static_cast<double>(1 << middle);
    const double x = ToPicture(p.x, middle) - v_.left->cx;
    const double y = ToPicture(p.y, middle) - v_.left->cy;
    double restLow, restHigh;
    bounds_.Range(x, y, restLow, restHigh);
    restLow -= kTuning.disparityMarginCoarsePx * coarsePixel;
    restHigh += kTuning.disparityMarginCoarsePx * coarsePixel;
    // Rows move with the disparity when the view is turned.
    const double restMiddle = (restLow + restHigh) / 2;
    const int rowReach =
        static_cast<int>(std::ceil((coarsePixel + std::fabs(fit_.turnTerm) * (restHigh - restLow) / 2) / middlePixel)) +
        kTuning.rowMarginPx;
    const double rowAt =
        ToLevel(v_.right->cy + fit_.turnTerm * (x + restMiddle) + fit_.scaleTerm * y + fit_.rowOffset, middle);
    const double columnBase = v_.right->cx + fit_.scaleTerm * x - fit_.turnTerm * y;
    const LumaPlane& left = v_.left->pyramid.Level(middle);
    found = SearchTemplate(MakeTemplate(left, p, kTuning.middleRadius), v_.right->pyramid.Level(middle), &integral_,
                           static_cast<int>(std::floor(ToLevel(columnBase + restLow, middle))),
                           static_cast<int>(std::ceil(ToLevel(columnBase + restHigh, middle))),
                           static_cast<int>(std::lround(rowAt)) - rowReach,
                           static_cast<int>(std::lround(rowAt)) + rowReach, kTuning.middleMinScore);
    return found.score >= 0;
}

// One level's small search around (fromX, fromY) of the right view for the
// left point at of that level.
bool Follower::Step(int level, const Point& at, int fromX, int fromY, Found& step) const
{
    const int base = v_.base;
    const int radius = kTuning.middleRadius;
    const int reach = kTuning.stepReach;
    if (level > base && level < v_.left->pyramid.First()) {
        // A level not made whole: the two squares made from the finest level.
        const int factor = 1 << (level - base);
        const int side = 2 * radius + 1;
        const int rightLeft = fromX - reach - radius, rightTop = fromY - reach - radius;
        LumaPlane leftSquare, rightSquare;
        if (!LevelSquare(v_.left->base, factor, at.x - radius, at.y - radius, side, leftSquare) ||
            !LevelSquare(v_.right->base, factor, rightLeft, rightTop, side + 2 * reach, rightSquare))
            return false;
        step = SearchTemplate(MakeTemplate(leftSquare, Point{radius, radius}, radius), rightSquare, nullptr, radius,
                              radius + 2 * reach, radius, radius + 2 * reach, kTuning.stepMinScore);
        step.x += rightLeft;
        step.y += rightTop;
    } else if (level > base) {
        const LumaPlane& levelLeft = v_.left->pyramid.Level(level);
        if (at.x < radius || at.y < radius || at.x >= levelLeft.width - radius || at.y >= levelLeft.height - radius)
            return false;
        step = SearchTemplate(MakeTemplate(levelLeft, at, radius), v_.right->pyramid.Level(level), nullptr,
                              fromX - reach, fromX + reach, fromY - reach, fromY + reach, kTuning.stepMinScore);
    } else {
        const int baseRadius = kTuning.refineRadius;
        const BytePlane& baseLeft = v_.left->base;
        if (at.x < baseRadius || at.y < baseRadius || at.x >= baseLeft.width - baseRadius ||
            at.y >= baseLeft.height - baseRadius)
            return false;
        step = SearchTemplate(MakeTemplate(baseLeft, at, baseRadius), v_.right->base, nullptr, fromX - reach,
                              fromX + reach, fromY - reach, fromY + reach, kTuning.stepMinScore);
    }
    return step.score >= 0;
}

// Down from the middle level to the finest. The left point is the finest
// level's pixel nearest the corner; each level's square is centred on that
// level's pixel nearest to it, off by (offX, offY) (picture pixels, turned
// as the right view is).
bool Follower::Descend(const Point& p, const Found& found, Match& match) const
{
    const int middle = v_.middle, base = v_.base;
    const int leftX = static_cast<int>(std::lround(ToLevel(ToPicture(p.x, middle), base)));
    const int leftY = static_cast<int>(std::lround(ToLevel(ToPicture(p.y, middle), base)));
    const double leftPictureX = ToPicture(leftX, base), leftPictureY = ToPicture(leftY, base);
    auto turned = [&](double dx, double dy, double& offX, double& offY) {
        offX = fit_.scaleTerm * dx - fit_.turnTerm * dy;
        offY = fit_.turnTerm * dx + fit_.scaleTerm * dy;
    };
    double offX, offY;
    turned(ToPicture(p.x, middle) - leftPictureX, ToPicture(p.y, middle) - leftPictureY, offX, offY);
    double rightX = ToPicture(found.x, middle) - offX;
    double rightY = ToPicture(found.y, middle) - offY;
    for (int level = middle - 1; level >= base; --level) {
        const Point atLevel{static_cast<int>(std::lround(ToLevel(leftPictureX, level))),
                            static_cast<int>(std::lround(ToLevel(leftPictureY, level)))};
        turned(ToPicture(atLevel.x, level) - leftPictureX, ToPicture(atLevel.y, level) - leftPictureY, offX, offY);
        Found step;
        if (!Step(level, atLevel, static_cast<int>(std::lround(ToLevel(rightX + offX, level))),
                  static_cast<int>(std::lround(ToLevel(rightY + offY, level))), step))
            return false;
        rightX = ToPicture(step.x, level) - offX;
        rightY = ToPicture(step.y, level) - offY;
    }
    double rightBaseX = ToLevel(rightX, base), rightBaseY = ToLevel(rightY, base);
    if (!RefineOnBase(v_.left->base, v_.right->base, fit_, leftX, leftY, rightBaseX, rightBaseY)) return false;
    match = Match{leftPictureX - v_.left->cx, leftPictureY - v_.left->cy, ToPicture(rightBaseX, base) - v_.right->cx,
                  ToPicture(rightBaseY, base) - v_.right->cy};
    return true;
}

// The matches of the middle level's corners, those held out of the fit
// apart: every heldOutEvery-th corner, searched with its rows free. The
// corners are shared out between the threads; the matches keep the corners'
// order, so the fit is the same with any number of threads.
void FollowCorners(const Views& views, const Follower& follower, int threads, std::vector<Match>& fitted,
                   std::vector<Match>& heldOut)
{
    const std::vector<Point> points =
        StrongestCorners(views.left->pyramid.Level(views.middle), kTuning.middleCorners,
                         std::max(kTuning.minSpacing, views.left->pyramid.Level(views.middle).width / kTuning.middleSpacing),
                         kTuning.middleRadius + 1, kTuning.minCornerStrength);
    auto held = [](std::size_t i) { return i % kTuning.heldOutEvery == kTuning.heldOutEvery - 1; };
    std::vector<Match> followed(points.size());
    std::vector<char> kept(points.size(), 0);
    auto followSome = [&](int part) {
        for (std::size_t i = static_cast<std::size_t>(part); i < points.size(); i += static_cast<std::size_t>(threads))
            kept[i] = follower.Follow(points[i], held(i), followed[i]) ? 1 : 0;
    };
    if (threads > 1) {
        std::thread helper(followSome, 1);
        followSome(0);
        helper.join();
    } else {
        followSome(0);
    }
    for (std::size_t i = 0; i < followed.size(); ++i)
        if (kept[i]) (held(i) ? heldOut : fitted).push_back(followed[i]);
}

double MedianAbs(std::vector<double> values)
{
    for (double& v : values) v = std::fabs(v);
    return Percentile(std::move(values), 0.5);
}

// The held-out matches' rows before and after the fit: median |dy| of their
// left and right rows unaligned (from the pictures' top), and of the left
// row and the one the fit gives.
void HeldOutCheck(const std::vector<Match>& heldOut, const RowFit& rows, double leftCy, double rightCy,
                  Alignment& result)
{
    std::vector<double> before, after;
    for (const Match& m : heldOut) {
        before.push_back((m.leftY + leftCy) - (m.rightY + rightCy));
        after.push_back(RowResidual(rows, m));
    }
    result.heldOutMatches = static_cast<int>(heldOut.size());
    result.heldOutDyBeforePx = MedianAbs(before);
    result.heldOutDyPx = MedianAbs(after);
    char text[240];
    if (heldOut.size() < kTuning.minHeldOut) {
        std::snprintf(text, sizeof text,
                      "No alignment found: only %zu points not used by the fit were found to check it on",
                      heldOut.size());
        throw NoAlignmentError(text);
    }
    if (!(result.heldOutDyPx < result.heldOutDyBeforePx || result.heldOutDyPx <= kTuning.alignedDyPx)) {
        std::snprintf(text, sizeof text,
                      "No alignment found: the fit leaves %.2f px of vertical disparity (median) on %zu points it "
                      "was not made from, %.2f px unaligned",
                      result.heldOutDyPx, heldOut.size(), result.heldOutDyBeforePx);
        throw NoAlignmentError(text);
    }
}

// The matches within threshold of fit.
std::vector<int> AgreeingWith(const std::vector<Match>& matches, const RowFit& fit, double threshold)
{
    std::vector<int> agreeing;
    for (std::size_t m = 0; m < matches.size(); ++m)
        if (std::fabs(RowResidual(fit, matches[m])) <= threshold) agreeing.push_back(static_cast<int>(m));
    return agreeing;
}

// The fit made again by least squares over the matches that agree with it,
// twice; returns those that agree with the result.
std::vector<int> RefitAround(const std::vector<Match>& matches, double threshold, RowFit& fit)
{
    for (int round = 0; round < kTuning.refitRounds; ++round) {
        RowFit refit;
        const std::vector<int> near = AgreeingWith(matches, fit, threshold);
        if (near.size() < 3 || !SolveRows(matches, near, refit) || !Plausible(refit)) break;
        fit = refit;
    }
    return AgreeingWith(matches, fit, threshold);
}

// The projective map of the rows: the left row of a right point
//     leftY = (a rightX + b rightY + c) / (g rightX + h rightY + 1).
// As RowFit, the disparity is out of it. Coordinates in units of `unit`
// pixels while fitting (half the larger side), so that the five terms are
// of like size.
struct ProjectiveRows {
    double a = 0, b = 1, c = 0, g = 0, h = 0;
};

double ProjectiveResidual(const ProjectiveRows& p, const Match& m)
{
    return m.leftY - (p.a * m.rightX + p.b * m.rightY + p.c) / (p.g * m.rightX + p.h * m.rightY + 1);
}

// Least squares of leftY (g rightX + h rightY + 1) = a rightX + b rightY + c
// over the matches `use`, each weighed by 1 / divisor^2 of `weigh` (the
// last round's map), so that the sum is that of the rows' own residuals.
bool SolveProjective(const std::vector<Match>& matches, const std::vector<int>& use, const ProjectiveRows* weigh,
                     ProjectiveRows& fit)
{
    double m[5][6] = {};
    for (int i : use) {
        const Match& k = matches[static_cast<std::size_t>(i)];
        double w = 1;
        if (weigh) {
            const double divisor = weigh->g * k.rightX + weigh->h * k.rightY + 1;
            if (divisor <= 0) return false;
            w = 1 / (divisor * divisor);
        }
        const double row[6] = {k.rightX, k.rightY, 1.0, -k.rightX * k.leftY, -k.rightY * k.leftY, k.leftY};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 6; ++c) m[r][c] += w * row[r] * row[c];
    }
    for (int col = 0; col < 5; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 5; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12) return false;
        for (int c = 0; c < 6; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 5; ++r) {
            if (r == col) continue;
            const double factor = m[r][col] / m[col][col];
            for (int c = col; c < 6; ++c) m[r][c] -= factor * m[col][c];
        }
    }
    fit = ProjectiveRows{m[0][5] / m[0][0], m[1][5] / m[1][1], m[2][5] / m[2][2], m[3][5] / m[3][3],
                         m[4][5] / m[4][4]};
    return std::isfinite(fit.a) && std::isfinite(fit.b) && std::isfinite(fit.c) && std::isfinite(fit.g) &&
           std::isfinite(fit.h) && fit.b > 0.5;
}

// Within what the views may differ by: the similarity part as Plausible
// says, the keystone within maxKeystone over the picture (unit coordinates,
// the corners at most about 1 from the centre).
bool PlausibleProjective(const ProjectiveRows& p)
{
    return std::fabs(p.g) + std::fabs(p.h) <= kTuning.maxKeystone && Plausible(RowFit{p.a, p.b, p.c});
}

std::vector<int> AgreeingWithProjective(const std::vector<Match>& matches, const ProjectiveRows& fit,
                                        double threshold)
{
    std::vector<int> agreeing;
    for (std::size_t m = 0; m < matches.size(); ++m)
        if (std::fabs(ProjectiveResidual(fit, matches[m])) <= threshold) agreeing.push_back(static_cast<int>(m));
    return agreeing;
}

// The projective map of the rows that most matches (in units) agree with
// (RANSAC on five), refined by weighted least squares over those; the
// similarity's row fit `start` is the first candidate. False when none is
// plausible.
bool FitProjectiveRobustly(const std::vector<Match>& matches, double threshold, const RowFit& start,
                           ProjectiveRows& fit)
{
    if (matches.size() < 6) return false;
    ProjectiveRows best{start.perColumn, start.perRow, start.offset, 0, 0};
    std::vector<int> bestAgreeing = AgreeingWithProjective(matches, best, threshold);
    std::mt19937 random(kTuning.ransacSeed);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(matches.size()) - 1);
    for (int draw = 0; draw < kTuning.projectiveDraws; ++draw) {
        std::vector<int> sample;
        while (sample.size() < 5) {
            const int i = pick(random);
            if (std::find(sample.begin(), sample.end(), i) == sample.end()) sample.push_back(i);
        }
        ProjectiveRows trial;
        if (!SolveProjective(matches, sample, nullptr, trial) || !PlausibleProjective(trial)) continue;
        std::vector<int> agreeing = AgreeingWithProjective(matches, trial, threshold);
        if (agreeing.size() > bestAgreeing.size()) {
            best = trial;
            bestAgreeing = std::move(agreeing);
        }
    }
    for (int round = 0; round < kTuning.projectiveRounds; ++round) {
        ProjectiveRows refit;
        if (bestAgreeing.size() < 6 || !SolveProjective(matches, bestAgreeing, &best, refit) ||
            !PlausibleProjective(refit))
            break;
        best = refit;
        bestAgreeing = AgreeingWithProjective(matches, best, threshold);
    }
    if (!PlausibleProjective(best)) return false;
    fit = best;
    return true;
}

std::vector<Match> InUnits(const std::vector<Match>& matches, double unit)
{
    std::vector<Match> scaled;
    scaled.reserve(matches.size());
    for (const Match& m : matches)
        scaled.push_back(Match{m.leftX / unit, m.leftY / unit, m.rightX / unit, m.rightY / unit});
    return scaled;
}

std::array<double, 9> Inverse(const std::array<double, 9>& m)
{
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    return {c0 / det,
            (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det,
            c1 / det,
            (m[0] * m[8] - m[2] * m[6]) / det,
            (m[2] * m[3] - m[0] * m[5]) / det,
            c2 / det,
            (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// The map from the right view to the left one's rows (pixels from the
// centres): the rows as fitted, the columns as the similarity of the rows'
// turn and scale takes them, over the same divisor, so that at the centre
// the map is that similarity and the disparity is left where it lies.
std::array<double, 9> RightToLeft(const ProjectiveRows& p)
{
    return {p.b, -p.a, -p.a * p.c / p.b, p.a, p.b, p.c, p.g, p.h, 1};
}

// Sets the perspective fit into result: toRight, the similarity at the
// centre, the disparities of the agreeing matches.
void SetPerspective(const ProjectiveRows& p, const std::vector<Match>& matches, const std::vector<int>& agreeing,
                    Alignment& result)
{
    const std::array<double, 9> toLeft = RightToLeft(p);
    std::array<double, 9> h = Inverse(toLeft);
    for (int i = 0; i < 9; ++i) h[i] /= h[8] == 0 ? 1 : h[8];
    result.perspective = true;
    result.toRight = h;
    // The similarity at the centre: the map's derivative there.
    const double x = h[2], y = h[5];
    const double j00 = h[0] - x * h[6], j01 = h[1] - x * h[7], j10 = h[3] - y * h[6], j11 = h[4] - y * h[7];
    result.scaleTerm = (j00 + j11) / 2;
    result.turnTerm = (j10 - j01) / 2;
    result.rowOffset = y;
    result.matches = static_cast<int>(agreeing.size());
    double squares = 0;
    std::vector<double> rests;
    for (int i : agreeing) {
        const Match& m = matches[static_cast<std::size_t>(i)];
        const double r = ProjectiveResidual(p, m);
        squares += r * r;
        const double w = toLeft[6] * m.rightX + toLeft[7] * m.rightY + toLeft[8];
        rests.push_back((toLeft[0] * m.rightX + toLeft[1] * m.rightY + toLeft[2]) / w - m.leftX);
    }
    result.residualDyRmsPx = agreeing.empty() ? 0 : std::sqrt(squares / agreeing.size());
    result.nearDisparity = Percentile(rests, kTuning.nearPercentile);
    result.farDisparity = Percentile(rests, kTuning.farPercentile);
}

ProjectiveRows InPixels(ProjectiveRows p, double unit)
{
    p.c *= unit;
    p.g /= unit;
    p.h /= unit;
    return p;
}

// The perspective fit on top of the similarity `rows`: made from the
// fitted matches, kept when the held-out ones' |dy| falls by it (the upper
// percentile lower, the median no higher), then made again from all the
// matches that agree with it. Leaves result as it is otherwise.
void PerspectiveFit(const std::vector<Match>& fitted, const std::vector<Match>& heldOut, const RowFit& rows,
                    double threshold, int longSide, Alignment& result)
{
    const double unit = std::max(1.0, longSide / 2.0);
    const RowFit startInUnits{rows.perColumn, rows.perRow, rows.offset / unit};
    const std::vector<Match> fittedInUnits = InUnits(fitted, unit);
    ProjectiveRows p;
    if (!FitProjectiveRobustly(fittedInUnits, threshold / unit, startInUnits, p)) return;
    result.perspectiveTried = true;
    std::vector<double> similarity, projective;
    const ProjectiveRows inPixels = InPixels(p, unit);
    for (const Match& m : heldOut) {
        similarity.push_back(std::fabs(RowResidual(rows, m)));
        projective.push_back(std::fabs(ProjectiveResidual(inPixels, m)));
    }
    const double upper = kTuning.heldOutUpperPercentile;
    result.heldOutSimilarityDyPx = Percentile(similarity, 0.5);
    result.heldOutSimilarityP90Px = Percentile(similarity, upper);
    result.heldOutPerspectiveP90Px = Percentile(projective, upper);
    const double median = Percentile(projective, 0.5);
    if (!(result.heldOutPerspectiveP90Px < result.heldOutSimilarityP90Px && median <= result.heldOutSimilarityDyPx))
        return;
    result.heldOutDyPx = median;
    std::vector<Match> all = fittedInUnits;
    const std::vector<Match> heldOutInUnits = InUnits(heldOut, unit);
    all.insert(all.end(), heldOutInUnits.begin(), heldOutInUnits.end());
    std::vector<int> agreeing = AgreeingWithProjective(all, p, threshold / unit);
    for (int round = 0; round < kTuning.refitRounds; ++round) {
        ProjectiveRows refit;
        if (agreeing.size() < 6 || !SolveProjective(all, agreeing, &p, refit) || !PlausibleProjective(refit)) break;
        p = refit;
        agreeing = AgreeingWithProjective(all, p, threshold / unit);
    }
    std::vector<Match> allInPixels = fitted;
    allInPixels.insert(allInPixels.end(), heldOut.begin(), heldOut.end());
    SetPerspective(InPixels(p, unit), allInPixels, agreeing, result);
}

// The fit of the rows from the fitted matches, checked on those held out;
// then made again from all the matches that agree with it. longSide: the
// pictures' larger side, in pixels; leftCy, rightCy: the views' centre rows.
Alignment FinalFit(std::vector<Match> fitted, const std::vector<Match>& heldOut, double leftCy, double rightCy,
                   int longSide, AlignModel model)
{
    const double threshold = std::max(kTuning.minAgreePx, kTuning.agreeShare * longSide);
    const std::size_t minAgreeing = std::max(
        kTuning.minAgreeing, static_cast<std::size_t>(std::ceil(kTuning.minAgreeingShare * fitted.size())));
    RowFit rows;
    if (FitRowsRobustly(fitted, threshold, minAgreeing, rows).empty())
        throw NoAlignmentError("No alignment found: too few points of the two pictures match");
    Alignment result;
    HeldOutCheck(heldOut, rows, leftCy, rightCy, result);
    if (model == AlignModel::Perspective) {
        // Made from the fitted matches and the similarity they gave, before
        // that is made again from all of them.
        Alignment perspective = result;
        PerspectiveFit(fitted, heldOut, rows, threshold, longSide, perspective);
        if (perspective.perspective) {
            perspective.matchesFound = static_cast<int>(fitted.size() + heldOut.size());
            return perspective;
        }
        result.perspectiveTried = perspective.perspectiveTried;
        result.heldOutSimilarityDyPx = perspective.heldOutSimilarityDyPx;
        result.heldOutSimilarityP90Px = perspective.heldOutSimilarityP90Px;
        result.heldOutPerspectiveP90Px = perspective.heldOutPerspectiveP90Px;
    }
    std::vector<Match> matches = std::move(fitted);
    matches.insert(matches.end(), heldOut.begin(), heldOut.end());
    const std::vector<int> agreeing = RefitAround(matches, threshold, rows);
    const Similarity fit = Forward(rows);

    result.turnTerm = fit.turnTerm;
    result.scaleTerm = fit.scaleTerm;
    result.rowOffset = fit.rowOffset;
    result.matches = static_cast<int>(agreeing.size());
    result.matchesFound = static_cast<int>(matches.size());
    double squares = 0;
    std::vector<double> rests;
    for (int i : agreeing) {
        const Match& m = matches[static_cast<std::size_t>(i)];
        squares += RowResidual(rows, m) * RowResidual(rows, m);
        rests.push_back(HorizontalRest(fit, m));
    }
    result.residualDyRmsPx = agreeing.empty() ? 0 : std::sqrt(squares / agreeing.size());
    result.nearDisparity = Percentile(rests, kTuning.nearPercentile);
    result.farDisparity = Percentile(rests, kTuning.farPercentile);
    return result;
}

}  // namespace

double Alignment::RotationDegrees() const { return std::atan2(-turnTerm, scaleTerm) * 180 / kPi; }

double Alignment::Scale() const { return std::hypot(turnTerm, scaleTerm); }

Alignment ScaledAlignment(const Alignment& alignment, double factor)
{
    Alignment scaled = alignment;
    scaled.rowOffset /= factor;
    scaled.nearDisparity /= factor;
    scaled.farDisparity /= factor;
    // Coordinates 1 / factor as large: the map's offsets shrink, its
    // divisor's terms grow.
    scaled.toRight[2] /= factor;
    scaled.toRight[5] /= factor;
    scaled.toRight[6] *= factor;
    scaled.toRight[7] *= factor;
    return scaled;
}

double DyPixels(const Alignment& alignment, int leftHeight, int rightHeight)
{
    return alignment.rowOffset + (rightHeight - 1) / 2.0 - (leftHeight - 1) / 2.0;
}

Alignment EstimateAlignment(const TBitmap& left, const TBitmap& right, AlignModel model)
{
    const int level = FitLevel(left.Width(), left.Height());
    return EstimateAlignment(BrightnessOf(left, level), BrightnessOf(right, level), 2, model);
}

Alignment FitMatches(std::vector<PointMatch> fitted, const std::vector<PointMatch>& heldOut, int leftWidth,
                     int leftHeight, int rightHeight, AlignModel model)
{
    return FinalFit(std::move(fitted), heldOut, (leftHeight - 1) / 2.0, (rightHeight - 1) / 2.0,
                    std::max(leftWidth, leftHeight), model);
}

Alignment EstimateAlignment(const ViewBrightness& left, const ViewBrightness& right, int threads, AlignModel model)
{
    const int minSide = kTuning.minSide;
    if (left.width < minSide || left.height < minSide || right.width < minSide || right.height < minSide)
        throw NoAlignmentError("The pictures are too small to align");
    threads = std::clamp(threads, 1, 2);
    const Views views = MakeViews(left, right, threads);

    // 1. The rough fit, and the disparities it saw.
    DisparityBounds bounds(left.width, left.height);
    const Similarity coarseFit = CoarseFit(views, bounds);

    // 2. The corners of the middle level followed to the finest, a share of
    // them held out of the fit.
    std::vector<Match> fitted, heldOut;
    FollowCorners(views, Follower(views, coarseFit, bounds), threads, fitted, heldOut);

    // 3. The fit of the rows, checked on the matches held out.
    return FinalFit(std::move(fitted), heldOut, views.left->cy, views.right->cy, std::max(left.width, left.height),
                    model);
}

}  // namespace zorvel::align
