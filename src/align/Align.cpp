#include "align/Align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "align/LumaPyramid.h"

namespace zorvel::align {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The coarsest level searched whole is at least this wide; the middle level,
// where the points that make the fit are found, at least kMiddleWidth.
constexpr int kCoarseWidth = 160;
constexpr int kMiddleWidth = 600;
// Within what the views may differ: offset, turn and scale as in the header,
// disparity up to 6 % of the width either way.
constexpr double kMaxDisparity = 0.25;
constexpr double kMaxOffset = 0.05;
constexpr double kMaxTurn = 4.0 * kPi / 180;
constexpr double kMaxScaleChange = 0.05;
// A corner's least brightness change over its 5 x 5 window, squared steps
// summed: about half a level a pixel across the window.
constexpr float kMinCornerStrength = 25 * 0.25f;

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
            if (std::abs(x - bx) > 2 || std::abs(y - by) > 2)
                second = std::max(second, scores[static_cast<std::size_t>(y) * cols + x]);
    if (second > best - 0.02f) return found;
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
struct Match {
    double u, v;    // left
    double xr, yr;  // right
};

// The turn, scale and offset: a left point (u, v) at disparity d lies at
// (b (u + d) - a v, a (u + d) + b v + c) of the right view.
struct Similarity {
    double a = 0, b = 1, c = 0;
};

// The same undone: the left row of a right point, v = p xr + q yr + r. The
// fit is made this way round because the disparity, unknown, is then out of
// it: the right camera turned what it saw, disparity included.
struct RowFit {
    double p = 0, q = 1, r = 0;
};

Similarity Forward(const RowFit& f)
{
    const double d = f.p * f.p + f.q * f.q;
    return Similarity{-f.p / d, f.q / d, -f.r / f.q};
}

double RowResidual(const RowFit& f, const Match& m) { return m.v - (f.p * m.xr + f.q * m.yr + f.r); }

bool SolveRows(const std::vector<Match>& matches, const std::vector<int>& use, RowFit& fit)
{
    // Normal equations of v = p xr + q yr + r.
    double m[3][4] = {};
    for (int i : use) {
        const Match& p = matches[static_cast<std::size_t>(i)];
        const double row[4] = {p.xr, p.yr, 1.0, p.v};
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
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < 4; ++c) m[r][c] -= f * m[col][c];
        }
    }
    fit.p = m[0][3] / m[0][0];
    fit.q = m[1][3] / m[1][1];
    fit.r = m[2][3] / m[2][2];
    return std::isfinite(fit.p) && std::isfinite(fit.q) && std::isfinite(fit.r) && std::fabs(fit.q) > 0.5;
}

bool Plausible(const RowFit& rows)
{
    const Similarity f = Forward(rows);
    const double scale = std::hypot(f.a, f.b);
    return std::fabs(scale - 1) <= 1.5 * kMaxScaleChange && std::fabs(std::atan2(-f.a, f.b)) <= 1.5 * kMaxTurn;
}

// The row fit that most matches agree with, within threshold pixels
// (RANSAC on three points), refined by least squares over those matches.
// Returns the agreeing matches; none when no plausible fit has minAgreeing.
std::vector<int> FitRowsRobustly(const std::vector<Match>& matches, double threshold, std::size_t minAgreeing,
                                 RowFit& fit)
{
    std::vector<int> best;
    if (matches.size() < std::max<std::size_t>(minAgreeing, 3)) return best;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(matches.size()) - 1);
    std::vector<int> agreeing;
    for (int iteration = 0; iteration < 500; ++iteration) {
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
    // Refit on the agreeing matches, then once more on those the refit keeps.
    for (int round = 0; round < 2; ++round) {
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
double HorizontalRest(const Similarity& f, const Match& m)
{
    return (f.b * m.xr + f.a * (m.yr - f.c)) / (f.a * f.a + f.b * f.b) - m.u;
}

// Refines where a left point (a whole pixel of the finest level) lies in the
// right view, from a start within a pixel or two, by Lucas-Kanade steps: the
// right square is sampled turned and scaled by the fit, its brightness
// matched to the left's. Level coordinates. False when it does not settle.
bool RefineOnBase(const BytePlane& left, const BytePlane& right, const Similarity& fit, int xl, int yl, double& xr,
                  double& yr)
{
    constexpr int r = 8;
    constexpr int side = 2 * r + 1;
    if (xl - r - 1 < 0 || yl - r - 1 < 0 || xl + r + 1 >= left.width || yl + r + 1 >= left.height) return false;
    float values[side * side], gx[side * side], gy[side * side];
    double mean = 0;
    double hxx = 0, hxy = 0, hyy = 0;
    for (int dy = -r, i = 0; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx, ++i) {
            values[i] = left.At(xl + dx, yl + dy);
            gx[i] = 0.5f * (left.At(xl + dx + 1, yl + dy) - left.At(xl + dx - 1, yl + dy));
            gy[i] = 0.5f * (left.At(xl + dx, yl + dy + 1) - left.At(xl + dx, yl + dy - 1));
            mean += values[i];
            hxx += gx[i] * gx[i];
            hxy += gx[i] * gy[i];
            hyy += gy[i] * gy[i];
        }
    mean /= side * side;
    double spread = 0;
    for (float v : values) spread += (v - mean) * (v - mean);
    const double det = hxx * hyy - hxy * hxy;
    if (det <= 1e-6 * (hxx + hyy) * (hxx + hyy) || hxx + hyy < side * side * 0.02) return false;
    const double startX = xr, startY = yr;
    const double reach = (r + 2) * 1.1;
    float sampled[side * side];
    for (int iteration = 0; iteration < 20; ++iteration) {
        if (xr - reach < 0 || yr - reach < 0 || xr + reach > right.width - 1 || yr + reach > right.height - 1)
            return false;
        double sMean = 0;
        for (int dy = -r, i = 0; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx, ++i) {
                sampled[i] = right.Sample(xr + fit.b * dx - fit.a * dy, yr + fit.a * dx + fit.b * dy);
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
        xr += stepX;
        yr += stepY;
        if (std::fabs(xr - startX) > 3 || std::fabs(yr - startY) > 3) return false;
        if (std::fabs(stepX) < 0.01 && std::fabs(stepY) < 0.01)
            return cross / std::sqrt(spread * sSpread) >= 0.8;
    }
    return false;
}

}  // namespace

double Alignment::RotationDegrees() const { return std::atan2(-a, b) * 180 / kPi; }

double Alignment::Scale() const { return std::hypot(a, b); }

double DyPixels(const Alignment& alignment, int leftHeight, int rightHeight)
{
    return alignment.c + (rightHeight - 1) / 2.0 - (leftHeight - 1) / 2.0;
}

Alignment EstimateAlignment(const TBitmap& left, const TBitmap& right)
{
    const int level = FitLevel(left.Width(), left.Height());
    return EstimateAlignment(BrightnessOf(left, level), BrightnessOf(right, level), 2);
}

Alignment EstimateAlignment(const ViewBrightness& left, const ViewBrightness& right, int threads)
{
    const int width = left.width;
    const int height = left.height;
    if (width < 64 || height < 64 || right.width < 64 || right.height < 64)
        throw NoAlignmentError("The pictures are too small to align");
    const int base = left.level;

    int coarse = base + 1;
    while ((width >> (coarse + 1)) >= kCoarseWidth && (height >> (coarse + 1)) >= kCoarseWidth / 2) ++coarse;
    int middle = base + 1;
    while ((width >> (middle + 1)) >= kMiddleWidth && middle < coarse) ++middle;

    // The two pyramids at once.
    threads = std::clamp(threads, 1, 2);
    std::unique_ptr<View> rightView;
    std::thread other;
    // The levels between the finest and the middle one serve only to follow
    // points down: they are made around each point, not whole.
    if (threads > 1) other = std::thread([&] { rightView = std::make_unique<View>(right, middle, coarse); });
    View leftView(left, middle, coarse);
    if (threads > 1)
        other.join();
    else
        rightView = std::make_unique<View>(right, middle, coarse);
    coarse = std::min(leftView.pyramid.Last(), rightView->pyramid.Last());
    if (coarse < middle || right.level != base) throw NoAlignmentError("The pictures are too small to align");

    // 1. The coarsest level: well spread corners searched over the whole
    // range the views may differ by, then the row fit most of them agree on.
    const LumaPlane& coarseLeft = leftView.pyramid.Level(coarse);
    const LumaPlane& coarseRight = rightView->pyramid.Level(coarse);
    const double f = static_cast<double>(1 << coarse);
    constexpr int coarseRadius = 4;
    const std::vector<Point> coarsePoints = CornersByCell(coarseLeft, 12, 8, coarseRadius + 1, kMinCornerStrength);
    const Integral coarseIntegral(coarseRight);
    const double w = coarseLeft.width, h = coarseLeft.height;
    const int reachX = static_cast<int>(std::ceil((kMaxDisparity + kMaxScaleChange / 2) * w +
                                                  std::sin(kMaxTurn) * h / 2)) + 2;
    const int reachY = static_cast<int>(std::ceil(kMaxOffset * h + kMaxScaleChange / 2 * h +
                                                  std::sin(kMaxTurn) * w / 2)) + 2;
    // The right view's centre in the left view's level coordinates.
    const double shiftX = ToLevel(rightView->cx, coarse) - ToLevel(leftView.cx, coarse);
    const double shiftY = ToLevel(rightView->cy, coarse) - ToLevel(leftView.cy, coarse);
    std::vector<Match> coarseMatches;
    for (const Point& p : coarsePoints) {
        const Template t = MakeTemplate(coarseLeft, p, coarseRadius);
        const int cx = static_cast<int>(std::lround(p.x + shiftX));
        const int cy = static_cast<int>(std::lround(p.y + shiftY));
        const Found found =
            SearchTemplate(t, coarseRight, &coarseIntegral, cx - reachX, cx + reachX, cy - reachY, cy + reachY, 0.7f);
        if (found.score < 0) continue;
        coarseMatches.push_back(Match{ToPicture(p.x, coarse) - leftView.cx, ToPicture(p.y, coarse) - leftView.cy,
                                      ToPicture(found.x, coarse) - rightView->cx,
                                      ToPicture(found.y, coarse) - rightView->cy});
    }
    RowFit rows;
    const std::vector<int> coarseAgreeing = FitRowsRobustly(
        coarseMatches, 1.0 * f, std::max<std::size_t>(8, coarseMatches.size() * 3 / 10), rows);
    if (coarseAgreeing.empty())
        throw NoAlignmentError("No alignment found: the pictures have too little detail in common");
    Similarity fit = Forward(rows);

    // The disparities seen there bound the search below: over the whole
    // picture, and in each cell of a grid of 8 x 6 from its neighbours.
    std::vector<double> rests;
    constexpr int gridX = 8, gridY = 6;
    std::vector<double> cellLow(gridX * gridY, 1e300), cellHigh(gridX * gridY, -1e300);
    auto cellOf = [&](double u, double v) {
        const int gx = std::clamp(static_cast<int>((u / width + 0.5) * gridX), 0, gridX - 1);
        const int gy = std::clamp(static_cast<int>((v / height + 0.5) * gridY), 0, gridY - 1);
        return std::make_pair(gx, gy);
    };
    for (int i : coarseAgreeing) {
        const Match& m = coarseMatches[static_cast<std::size_t>(i)];
        const double rest = HorizontalRest(fit, m);
        rests.push_back(rest);
        const auto [gx, gy] = cellOf(m.u, m.v);
        for (int y = std::max(0, gy - 1); y <= std::min(gridY - 1, gy + 1); ++y)
            for (int x = std::max(0, gx - 1); x <= std::min(gridX - 1, gx + 1); ++x) {
                cellLow[y * gridX + x] = std::min(cellLow[y * gridX + x], rest);
                cellHigh[y * gridX + x] = std::max(cellHigh[y * gridX + x], rest);
            }
    }
    const double allLow = *std::min_element(rests.begin(), rests.end());
    const double allHigh = *std::max_element(rests.begin(), rests.end());

    // 2. The middle level: many more corners, searched along the rows the
    // coarse fit predicts and across the disparities seen.
    const LumaPlane& middleLeft = leftView.pyramid.Level(middle);
    const LumaPlane& middleRight = rightView->pyramid.Level(middle);
    const Integral middleIntegral(middleRight);
    constexpr int middleRadius = 5;
    const std::vector<Point> middlePoints = StrongestCorners(middleLeft, 400, std::max(4, middleLeft.width / 60), middleRadius + 1, kMinCornerStrength);
    const double fm = static_cast<double>(1 << middle);
    // Where a middle level corner lies in the right view, in picture
    // coordinates from the centres; false when it is lost on the way.
    auto follow = [&](const Point& p, Match& match) {
        const double u = ToPicture(p.x, middle) - leftView.cx;
        const double v = ToPicture(p.y, middle) - leftView.cy;
        const auto [gx, gy] = cellOf(u, v);
        const bool seen = cellLow[gy * gridX + gx] <= cellHigh[gy * gridX + gx];
        const double restLow = (seen ? cellLow[gy * gridX + gx] : allLow) - 1.5 * f;
        const double restHigh = (seen ? cellHigh[gy * gridX + gx] : allHigh) + 1.5 * f;
        // Rows move with the disparity when the view is turned.
        const double restMiddle = (restLow + restHigh) / 2;
        const int rowReach =
            static_cast<int>(std::ceil((f + std::fabs(fit.a) * (restHigh - restLow) / 2) / fm)) + 2;
        const double yr = ToLevel(rightView->cy + fit.a * (u + restMiddle) + fit.b * v + fit.c, middle);
        const double xBase = rightView->cx + fit.b * u - fit.a * v;
        const Template t = MakeTemplate(middleLeft, p, middleRadius);
        const Found found = SearchTemplate(
            t, middleRight, &middleIntegral, static_cast<int>(std::floor(ToLevel(xBase + restLow, middle))),
            static_cast<int>(std::ceil(ToLevel(xBase + restHigh, middle))), static_cast<int>(std::lround(yr)) - rowReach,
            static_cast<int>(std::lround(yr)) + rowReach, 0.75f);
        if (found.score < 0) return false;
        // 3. Down the finer levels with a small search each, to the finest
        // level of all, where the point is refined to a fraction of a pixel.
        // The left point is the finest level's pixel nearest the corner; each
        // level's square is centred on that level's pixel nearest to it, off
        // by delta (picture pixels, turned as the right view is).
        const int xl = static_cast<int>(std::lround(ToLevel(ToPicture(p.x, middle), base)));
        const int yl = static_cast<int>(std::lround(ToLevel(ToPicture(p.y, middle), base)));
        const double xlPicture = ToPicture(xl, base), ylPicture = ToPicture(yl, base);
        auto turned = [&](double dx, double dy, double& ox, double& oy) {
            ox = fit.b * dx - fit.a * dy;
            oy = fit.a * dx + fit.b * dy;
        };
        double ox, oy;
        turned(ToPicture(p.x, middle) - xlPicture, ToPicture(p.y, middle) - ylPicture, ox, oy);
        double xr = ToPicture(found.x, middle) - ox;
        double yrPicture = ToPicture(found.y, middle) - oy;
        for (int k = middle - 1; k >= base; --k) {
            const Point q{static_cast<int>(std::lround(ToLevel(xlPicture, k))),
                          static_cast<int>(std::lround(ToLevel(ylPicture, k)))};
            turned(ToPicture(q.x, k) - xlPicture, ToPicture(q.y, k) - ylPicture, ox, oy);
            const int px = static_cast<int>(std::lround(ToLevel(xr + ox, k)));
            const int py = static_cast<int>(std::lround(ToLevel(yrPicture + oy, k)));
            Found step;
            if (k > base && k < leftView.pyramid.First()) {
                const int factor = 1 << (k - base);
                constexpr int side = 2 * middleRadius + 1;
                const int x0 = px - 2 - middleRadius, y0 = py - 2 - middleRadius;
                LumaPlane leftSquare, rightSquare;
                if (!LevelSquare(leftView.base, factor, q.x - middleRadius, q.y - middleRadius, side, leftSquare) ||
                    !LevelSquare(rightView->base, factor, x0, y0, side + 4, rightSquare))
                    return false;
                step = SearchTemplate(MakeTemplate(leftSquare, Point{middleRadius, middleRadius}, middleRadius),
                                      rightSquare, nullptr, middleRadius, middleRadius + 4, middleRadius,
                                      middleRadius + 4, 0.6f);
                step.x += x0;
                step.y += y0;
            } else if (k > base) {
                const LumaPlane& levelLeft = leftView.pyramid.Level(k);
                if (q.x < middleRadius || q.y < middleRadius || q.x >= levelLeft.width - middleRadius ||
                    q.y >= levelLeft.height - middleRadius)
                    return false;
                step = SearchTemplate(MakeTemplate(levelLeft, q, middleRadius), rightView->pyramid.Level(k), nullptr,
                                      px - 2, px + 2, py - 2, py + 2, 0.6f);
            } else {
                constexpr int r = 8;
                if (q.x < r || q.y < r || q.x >= leftView.base.width - r || q.y >= leftView.base.height - r)
                    return false;
                step = SearchTemplate(MakeTemplate(leftView.base, q, r), rightView->base, nullptr, px - 2, px + 2,
                                      py - 2, py + 2, 0.6f);
            }
            if (step.score < 0) return false;
            xr = ToPicture(step.x, k) - ox;
            yrPicture = ToPicture(step.y, k) - oy;
        }
        double xrBase = ToLevel(xr, base), yrBase = ToLevel(yrPicture, base);
        if (!RefineOnBase(leftView.base, rightView->base, fit, xl, yl, xrBase, yrBase)) return false;
        match = Match{xlPicture - leftView.cx, ylPicture - leftView.cy, ToPicture(xrBase, base) - rightView->cx,
                      ToPicture(yrBase, base) - rightView->cy};
        return true;
    };
    // The corners are shared out between the threads; the matches keep the
    // corners' order, so the fit is the same with any number of threads.
    std::vector<Match> followed(middlePoints.size());
    std::vector<char> kept(middlePoints.size(), 0);
    auto followSome = [&](int part) {
        for (std::size_t i = static_cast<std::size_t>(part); i < middlePoints.size(); i += static_cast<std::size_t>(threads))
            kept[i] = follow(middlePoints[i], followed[i]) ? 1 : 0;
    };
    if (threads > 1) {
        std::thread helper(followSome, 1);
        followSome(0);
        helper.join();
    } else {
        followSome(0);
    }
    std::vector<Match> matches;
    for (std::size_t i = 0; i < followed.size(); ++i)
        if (kept[i]) matches.push_back(followed[i]);
    const std::vector<int> agreeing =
        FitRowsRobustly(matches, std::max(1.0, 0.00075 * std::max(left.width, left.height)), std::max<std::size_t>(12, matches.size() / 10), rows);
    if (std::getenv("ZORVEL_ALIGN_DEBUG"))
        std::fprintf(stderr, "levels %d/%d/%d coarse %zu/%zu/%zu middle %zu/%zu/%zu\n", coarse, middle, base,
                     coarsePoints.size(), coarseMatches.size(), coarseAgreeing.size(), middlePoints.size(),
                     matches.size(), agreeing.size());
    if (agreeing.empty())
        throw NoAlignmentError("No alignment found: too few points of the two pictures match");
    fit = Forward(rows);

    Alignment result;
    result.a = fit.a;
    result.b = fit.b;
    result.c = fit.c;
    result.matches = static_cast<int>(agreeing.size());
    double squares = 0;
    rests.clear();
    for (int i : agreeing) {
        const Match& m = matches[static_cast<std::size_t>(i)];
        squares += RowResidual(rows, m) * RowResidual(rows, m);
        rests.push_back(HorizontalRest(fit, m));
    }
    result.residualDyRmsPx = std::sqrt(squares / agreeing.size());
    result.nearDisparity = Percentile(rests, 0.01);
    result.farDisparity = Percentile(rests, 0.99);
    return result;
}

}  // namespace zorvel::align
