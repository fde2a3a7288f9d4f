#include "cards/Card.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "align/Resample.h"

namespace zorvel::cards {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The overview is at most this many pixels wide and high.
constexpr int kOverviewSize = 800;
// The stereo base is first searched on a copy about this wide.
constexpr int kCoarseWidth = 200;
// The two parts of a card match at least this well (normalised correlation
// of their edges, straight lines left out): a single photograph's parts
// reach about 0.1, cards 0.33 to 0.8, a card with wide scanner background
// around it less (0.28 with 15 % each side), as the background takes part.
constexpr double kMinMatch = 0.2;
// The smallest colour step (0..255 a channel) taken for a print's edge.
constexpr float kMinStep = 10;
// The most a print is taken to be turned on the scan, degrees.
constexpr double kMaxTurn = 4;
// The turn left once a print is stood upright, at most.
const double kUprightSlope = std::tan(0.5 * kPi / 180);
// What the cut keeps off each edge found: a share of the print's size and
// overview pixels, for the uncertainty of the edge.
constexpr double kInsetShare = 0.01;
constexpr double kInsetPixels = 1.5;
// A print's side is looked for at most this share of the matching region's
// width beyond that region's edge (the region may stop short of the print's
// edge where the print is plain).
constexpr double kSideReach = 0.3;
// A print's side and the other print's matching one lie the stereo base
// apart, give or take this share of a print's width.
constexpr double kPartnerReach = 0.08;

// A picture of floats, row by row.
struct Plane {
    int width = 0, height = 0;
    std::vector<float> v;
    float At(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
    float& At(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
};

Plane MakePlane(int width, int height)
{
    Plane p;
    p.width = width;
    p.height = height;
    p.v.assign(static_cast<std::size_t>(width) * height, 0.0f);
    return p;
}

// The overview's colour and brightness.
struct Image {
    int width = 0, height = 0;
    std::array<Plane, 3> c;
    Plane l;
};

using Colour = std::array<float, 3>;

Colour ColourAt(const Image& im, int x, int y)
{
    return {im.c[0].At(x, y), im.c[1].At(x, y), im.c[2].At(x, y)};
}

float Distance(const Colour& a, const Colour& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void AddLuma(Image& im)
{
    im.l = MakePlane(im.width, im.height);
    for (std::size_t i = 0; i < im.l.v.size(); ++i)
        im.l.v[i] = 0.299f * im.c[0].v[i] + 0.587f * im.c[1].v[i] + 0.114f * im.c[2].v[i];
}

// The picture turned: each point (u, v) taken from (cx, cy) + the turned
// offset, so that a print turned counterclockwise by `radians` stands upright.
Image Turned(const Image& im, double radians, double cx, double cy)
{
    if (radians == 0) return im;
    Image out;
    out.width = im.width;
    out.height = im.height;
    for (auto& p : out.c) p = MakePlane(im.width, im.height);
    const double c = std::cos(radians), s = std::sin(radians);
    for (int v = 0; v < im.height; ++v)
        for (int u = 0; u < im.width; ++u) {
            const double du = u - cx, dv = v - cy;
            const double x = std::clamp(cx + du * c + dv * s, 0.0, im.width - 1.0);
            const double y = std::clamp(cy - du * s + dv * c, 0.0, im.height - 1.0);
            const int x0 = std::min(static_cast<int>(x), im.width - 2), y0 = std::min(static_cast<int>(y), im.height - 2);
            const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
            for (int k = 0; k < 3; ++k) {
                const Plane& p = im.c[static_cast<std::size_t>(k)];
                const float top = p.At(x0, y0) + (p.At(x0 + 1, y0) - p.At(x0, y0)) * fx;
                const float bottom = p.At(x0, y0 + 1) + (p.At(x0 + 1, y0 + 1) - p.At(x0, y0 + 1)) * fx;
                out.c[static_cast<std::size_t>(k)].At(u, v) = top + (bottom - top) * fy;
            }
        }
    AddLuma(out);
    return out;
}

// The picture turned in steps of 90 degrees so that the given side of a box
// (0 left, 1 top, 2 right, 3 bottom) becomes its left side.
Image Oriented(const Image& im, int side)
{
    if (side == 0) return im;
    Image out;
    const bool across = side == 1 || side == 3;
    out.width = across ? im.height : im.width;
    out.height = across ? im.width : im.height;
    for (auto& p : out.c) p = MakePlane(out.width, out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            if (side == 1) sx = y, sy = x;
            if (side == 2) sx = im.width - 1 - x;
            if (side == 3) sx = y, sy = im.height - 1 - x;
            for (std::size_t k = 0; k < 3; ++k) out.c[k].At(x, y) = im.c[k].At(sx, sy);
        }
    AddLuma(out);
    return out;
}

// A box's edges in overview pixels: x0 <= x <= x1, y0 <= y <= y1.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double Width() const { return x1 - x0; }
    double Height() const { return y1 - y0; }
};

// The box seen from the side that Oriented makes the left one.
Box OrientBox(const Box& b, int side, int width, int height)
{
    switch (side) {
    case 1: return {b.y0, b.x0, b.y1, b.x1};
    case 2: return {width - 1 - b.x1, b.y0, width - 1 - b.x0, b.y1};
    case 3: return {height - 1 - b.y1, b.x0, height - 1 - b.y0, b.x1};
    default: return b;
    }
}

// The position of that left side back in the box's own terms.
void SetSide(Box& b, int side, double at, int width, int height)
{
    switch (side) {
    case 0: b.x0 = at; break;
    case 1: b.y0 = at; break;
    case 2: b.x1 = width - 1 - at; break;
    default: b.y1 = height - 1 - at; break;
    }
}

float Percentile(std::vector<float>& values, double share)
{
    if (values.empty()) return 0;
    const auto k = static_cast<std::ptrdiff_t>(share * (values.size() - 1));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[static_cast<std::size_t>(k)];
}

// Gradient magnitude of a plane.
Plane Gradient(const Plane& p)
{
    Plane g = MakePlane(p.width, p.height);
    for (int y = 1; y + 1 < p.height; ++y)
        for (int x = 1; x + 1 < p.width; ++x) {
            const float gx = p.At(x + 1, y) - p.At(x - 1, y), gy = p.At(x, y + 1) - p.At(x, y - 1);
            g.At(x, y) = std::sqrt(gx * gx + gy * gy);
        }
    return g;
}

// The mean of factor x factor squares.
Plane Shrunk(const Plane& p, int factor)
{
    Plane out = MakePlane(p.width / factor, p.height / factor);
    for (int y = 0; y < out.height * factor; ++y)
        for (int x = 0; x < out.width * factor; ++x) out.At(x / factor, y / factor) += p.At(x, y);
    for (float& v : out.v) v /= static_cast<float>(factor * factor);
    return out;
}

// Normalised correlation of a with b moved by (dx, dy), over the columns
// [x0, x1) and rows [y0, y1) of a that land inside b.
double Correlation(const Plane& a, const Plane& b, int dx, int dy, int x0, int x1, int y0, int y1)
{
    x0 = std::max(x0, -dx);
    x1 = std::min(x1, b.width - dx);
    y0 = std::max(y0, -dy);
    y1 = std::min(y1, b.height - dy);
    if (x1 <= x0 || y1 <= y0 || (x1 - x0) * (y1 - y0) < 2) return 0;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int y = y0; y < y1; ++y) {
        const float* ra = &a.v[static_cast<std::size_t>(y) * a.width];
        const float* rb = &b.v[static_cast<std::size_t>(y + dy) * b.width + dx];
        for (int x = x0; x < x1; ++x) {
            const double va = ra[x], vb = rb[x];
            sa += va;
            sb += vb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    if (va <= 1e-6 * n || vb <= 1e-6 * n) return 0;
    return cov / std::sqrt(va * vb);
}

// The stereo base: the offset at which the scan's left part best matches
// its right part.
struct Base {
    int dx = 0, dy = 0;
    double match = 0;
};

// Long straight lines (the card's edges, printed borders) match themselves
// at many offsets: each column's (unless not asked) and then each row's
// median is taken off.
Plane WithoutLines(Plane p, bool columns = true)
{
    std::vector<float> values;
    for (int x = 0; columns && x < p.width; ++x) {
        values.clear();
        for (int y = 0; y < p.height; ++y) values.push_back(p.At(x, y));
        const float median = Percentile(values, 0.5);
        for (int y = 0; y < p.height; ++y) p.At(x, y) -= median;
    }
    for (int y = 0; y < p.height; ++y) {
        values.assign(p.v.begin() + static_cast<std::ptrdiff_t>(y) * p.width,
                      p.v.begin() + static_cast<std::ptrdiff_t>(y + 1) * p.width);
        const float median = Percentile(values, 0.5);
        for (int x = 0; x < p.width; ++x) p.At(x, y) -= median;
    }
    return p;
}

// The plane with its values held within the 90th percentile of their size
// either way: the few strongest edges (the card's outline against the
// scanner's background) then weigh no more than the photographs' detail.
Plane Capped(Plane p)
{
    std::vector<float> sizes;
    sizes.reserve(p.v.size());
    for (float v : p.v) sizes.push_back(std::fabs(v));
    const float cap = Percentile(sizes, 0.9);
    for (float& v : p.v) v = std::clamp(v, -cap, cap);
    return p;
}

// The offsets at which the coarse copy's left part best matches its right
// part: the best few, each the best within 5 % of the width, in coarse pixels.
std::vector<Base> BaseCandidates(const Plane& coarse)
{
    const int maxDy = std::max(1, coarse.height * 4 / 100);
    std::vector<Base> atDx;
    for (int dx = coarse.width / 5; dx <= coarse.width * 65 / 100; ++dx) {
        Base best{dx, 0, -1};
        for (int dy = -maxDy; dy <= maxDy; ++dy) {
            const double m = Correlation(coarse, coarse, dx, dy, 0, coarse.width, 0, coarse.height);
            if (m > best.match) best = {dx, dy, m};
        }
        atDx.push_back(best);
    }
    std::vector<Base> peaks;
    const int reach = std::max(1, coarse.width / 20);
    for (std::size_t i = 0; i < atDx.size(); ++i) {
        bool peak = true;
        for (std::size_t k = i >= static_cast<std::size_t>(reach) ? i - reach : 0; k < std::min(atDx.size(), i + reach + 1); ++k)
            if (atDx[k].match > atDx[i].match || (atDx[k].match == atDx[i].match && k < i)) peak = false;
        if (peak) peaks.push_back(atDx[i]);
    }
    std::sort(peaks.begin(), peaks.end(), [](const Base& p, const Base& q) { return p.match > q.match; });
    if (peaks.size() > 3) peaks.resize(3);
    return peaks;
}

// A coarse offset made finer on a plane `ratio` times as large.
Base Refined(const Plane& plane, const Base& rough, int ratio)
{
    Base fine{rough.dx * ratio, rough.dy * ratio, -1};
    const Base start = fine;
    for (int dx = start.dx - ratio; dx <= start.dx + ratio; ++dx)
        for (int dy = start.dy - ratio; dy <= start.dy + ratio; ++dy) {
            const double m = Correlation(plane, plane, dx, dy, 0, plane.width, 0, plane.height);
            if (m > fine.match) fine = {dx, dy, m};
        }
    // The match is judged at the coarse size, where the disparities of near
    // and far things hardly move the edges apart.
    fine.match = rough.match;
    return fine;
}

// A 5 x 5 mean.
Plane Blurred(const Plane& p)
{
    Plane across = MakePlane(p.width, p.height), out = MakePlane(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            float sum = 0;
            int n = 0;
            for (int k = std::max(0, x - 2); k <= std::min(p.width - 1, x + 2); ++k, ++n) sum += p.At(k, y);
            across.At(x, y) = sum / n;
        }
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            float sum = 0;
            int n = 0;
            for (int k = std::max(0, y - 2); k <= std::min(p.height - 1, y + 2); ++k, ++n) sum += across.At(x, k);
            out.At(x, y) = sum / n;
        }
    return out;
}

struct Span {
    int from = 0, to = -1;  // inclusive
};

// The span around the profile's highest part where it stays above a share
// of its high values, across gaps of at most gapShare of its length.
Span PeakRun(const std::vector<double>& profile, double share, double gapShare)
{
    if (profile.empty()) return {};
    // Started from the middle of the highest part a tenth of the length
    // wide, the limit a share of the 90th percentile: a single line that
    // matches itself everywhere leads neither.
    const int n0 = static_cast<int>(profile.size());
    const int w = std::max(1, n0 / 20);
    std::vector<double> sums(profile.size(), 0.0);
    for (int i = 0; i < n0; ++i)
        for (int k = std::max(0, i - w); k <= std::min(n0 - 1, i + w); ++k) sums[static_cast<std::size_t>(i)] += profile[static_cast<std::size_t>(k)];
    const auto peak = static_cast<int>(std::max_element(sums.begin(), sums.end()) - sums.begin());
    std::vector<double> sorted = profile;
    std::sort(sorted.begin(), sorted.end());
    const double limit = share * sorted[static_cast<std::size_t>(0.9 * (n0 - 1))];
    const int gap = static_cast<int>(gapShare * static_cast<double>(profile.size()));
    const int n = static_cast<int>(profile.size());
    Span s{peak, peak};
    for (int i = peak, below = 0; i >= 0 && below <= gap; --i) {
        below = profile[static_cast<std::size_t>(i)] > limit ? 0 : below + 1;
        if (below == 0) s.from = i;
    }
    for (int i = peak, below = 0; i < n && below <= gap; ++i) {
        below = profile[static_cast<std::size_t>(i)] > limit ? 0 : below + 1;
        if (below == 0) s.to = i;
    }
    return s;
}

std::vector<double> Smoothed(const std::vector<double>& values)
{
    std::vector<double> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        double sum = 0;
        int n = 0;
        for (std::size_t k = i >= 2 ? i - 2 : 0; k <= std::min(values.size() - 1, i + 2); ++k, ++n) sum += values[k];
        out[i] = sum / n;
    }
    return out;
}

// Where the left photograph's content matches the right one's at the base:
// the columns whose edges correlate with their partners', then the rows of
// those columns that do. The right photograph's is the same moved by the base.
Box MatchingCore(const Plane& edges, const Base& base)
{
    const Plane blurred = Blurred(edges);
    // A horizontal line matches itself at any offset: the rows are judged without them.
    const Plane flat = WithoutLines(blurred, false);
    Span across{0, std::max(0, edges.width - base.dx) - 1}, down{0, edges.height - 1};
    // The rows' shared layout (mount, print, mount) also correlates, so the
    // columns are looked at again on the print's rows only.
    for (int round = 0; round < 2; ++round) {
        std::vector<double> columns(static_cast<std::size_t>(std::max(0, edges.width - base.dx)), 0.0);
        for (int x = 0; x < static_cast<int>(columns.size()); ++x)
            columns[static_cast<std::size_t>(x)] = std::max(
                0.0, Correlation(blurred, blurred, base.dx, base.dy, x, x + 1, down.from, down.to + 1));
        across = PeakRun(Smoothed(columns), 0.5, 0);
        std::vector<double> rows(static_cast<std::size_t>(edges.height), 0.0);
        for (int y = 0; y < edges.height; ++y)
            rows[static_cast<std::size_t>(y)] =
                std::max(0.0, Correlation(flat, flat, base.dx, base.dy, across.from, across.to + 1, y, y + 1));
        down = PeakRun(Smoothed(rows), 0.3, 0.1);
    }
    return {double(across.from), double(down.from), double(across.to), double(down.to)};
}

// An edge's line fitted to its position in each row: there the largest
// colour step within a few columns of the line found, to a fraction of a
// pixel; rows that stray from the line (a corner, a scratch, a stretch where
// the print is as dark as the mount) are left out. The slope FindLeftEdge
// gives is only as fine as a column over the rows' length, a few tenths of a
// degree; the fit's is a hundredth. None when the edge is not straight along
// most of its rows (an arch, a shape in the photograph).
struct Line {
    double at = 0, slope = 0;  // as Edge's
    int rows = 0;              // the rows that lie on it
};

std::optional<Line> FittedLine(const Image& im, int r0, int r1, double at, double slope)
{
    r0 = std::clamp(r0, 0, im.height - 1);
    r1 = std::clamp(r1, r0 + 1, im.height);
    const double mid = 0.5 * (r0 + r1 - 1);
    constexpr int kNear = 3;
    std::vector<double> ys, xs;
    std::vector<float> strengths;
    for (int y = r0; y < r1; ++y) {
        const int c = static_cast<int>(std::lround(at + slope * (y - mid)));
        if (c - kNear - 3 < 0 || c + kNear + 3 >= im.width) continue;
        float steps[2 * kNear + 3];
        for (int k = -kNear - 1; k <= kNear + 1; ++k) {
            const int x = c + k;
            Colour out{}, in{};
            for (std::size_t j = 0; j < 3; ++j) {
                out[j] = 0.5f * (im.c[j].At(x - 2, y) + im.c[j].At(x - 1, y));
                in[j] = 0.5f * (im.c[j].At(x + 1, y) + im.c[j].At(x + 2, y));
            }
            steps[k + kNear + 1] = Distance(out, in);
        }
        int best = 1;
        for (int k = 2; k <= 2 * kNear + 1; ++k)
            if (steps[k] > steps[best]) best = k;
        // The peak's top from a parabola through it and its neighbours.
        const float l = steps[best - 1], m = steps[best], r = steps[best + 1];
        const float curve = l - 2 * m + r;
        const double offset = curve < 0 ? std::clamp(0.5 * (l - r) / curve, -0.5, 0.5) : 0.0;
        ys.push_back(y - mid);
        xs.push_back(c + (best - kNear - 1) + offset);
        strengths.push_back(m);
    }
    const std::size_t rows = static_cast<std::size_t>(r1 - r0);
    if (ys.size() < std::max<std::size_t>(8, rows / 2)) return std::nullopt;
    std::vector<float> sorted = strengths;
    const float weak = 0.5f * Percentile(sorted, 0.5);
    std::vector<bool> keep(ys.size());
    for (std::size_t i = 0; i < ys.size(); ++i) keep[i] = strengths[i] >= weak;
    Line line;
    for (int round = 0; round < 4; ++round) {
        double n = 0, sy = 0, sx = 0, syy = 0, sxy = 0;
        for (std::size_t i = 0; i < ys.size(); ++i)
            if (keep[i]) n += 1, sy += ys[i], sx += xs[i], syy += ys[i] * ys[i], sxy += ys[i] * xs[i];
        if (n < 8) return std::nullopt;
        const double denominator = n * syy - sy * sy;
        if (denominator <= 0) return std::nullopt;
        line.slope = (n * sxy - sy * sx) / denominator;
        line.at = (sx - line.slope * sy) / n;
        // Rows farther off than a pixel, or three times the typical distance, leave the fit.
        std::vector<float> distances;
        for (std::size_t i = 0; i < ys.size(); ++i)
            if (keep[i]) distances.push_back(static_cast<float>(std::fabs(xs[i] - line.at - line.slope * ys[i])));
        const double limit = std::max(0.75, 3 * 1.4826 * Percentile(distances, 0.5));
        line.rows = 0;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            keep[i] = strengths[i] >= weak && std::fabs(xs[i] - line.at - line.slope * ys[i]) <= std::min(limit, 1.0);
            line.rows += keep[i];
        }
    }
    if (static_cast<std::size_t>(line.rows) < rows * 6 / 10) return std::nullopt;
    return line;
}

// What is known of the mount: its colour beside the prints.
struct Mount {
    bool known = false;
    Colour colour{};
    float spread = 0;  // how far its samples lie from that colour, typically
};

struct Edge {
    bool found = false;
    double at = 0;     // the column where the line crosses the middle row
    double slope = 0;  // columns moved a row down
    double inner = 0;  // the line's column farthest in, over the rows looked at
    std::vector<Colour> outside;  // the mount's colours just beyond it
};

// The print's left edge on an oriented picture: the line (turned at most
// maxSlope) where the colour steps between the two columns left of it and
// the two right of it in most rows (a quarter of the rows may step less),
// with smooth mount left of it: its columns vary along the line at most half
// as much as the print's (unless the step is far above the typical one),
// and, when the mount's colour is known, they have it. Of those, the one farthest in (nearest the print's middle), for a gilt
// line or the card's edge may lie beyond. Rows [r0, r1), columns from xOut
// to xIn.
// Where the other print's side matching a side looked for lies on the
// oriented picture: `offset` columns further, give or take `reach`.
struct Partner {
    bool known = false;
    int offset = 0, reach = 0;
};

Edge FindLeftEdge(const Image& im, int r0, int r1, int xOut, int xIn, double maxSlope, const Mount& mount,
                  const Partner& partner = {}, bool straight = false)
{
    Edge edge;
    r0 = std::clamp(r0, 0, im.height - 1);
    r1 = std::clamp(r1, r0 + 1, im.height);
    const double mid = 0.5 * (r0 + r1 - 1);
    const int lean = static_cast<int>(std::ceil(maxSlope * (r1 - r0) / 2.0));
    xOut = std::max(xOut, 8 + lean);
    xIn = std::min(xIn, im.width - 9 - lean);
    if (xIn <= xOut || r1 - r0 < 4) return edge;
    // The step across each pixel.
    const int from = xOut - lean - 6, to = xIn + lean + 6;
    Plane step = MakePlane(to - from + 1, r1 - r0);
    for (int y = r0; y < r1; ++y)
        for (int x = from; x <= to; ++x) {
            Colour out{}, in{};
            for (std::size_t k = 0; k < 3; ++k) {
                out[k] = 0.5f * (im.c[k].At(x - 2, y) + im.c[k].At(x - 1, y));
                in[k] = 0.5f * (im.c[k].At(x + 1, y) + im.c[k].At(x + 2, y));
            }
            step.At(x - from, y - r0) = Distance(out, in);
        }
    const int slopes = maxSlope > 0 ? static_cast<int>(std::ceil(maxSlope / std::tan(0.05 * kPi / 180))) : 0;
    auto column = [&](double x0, double slope, int y) { return static_cast<int>(std::lround(x0 + slope * (y - mid))); };
    std::vector<float> score(static_cast<std::size_t>(xIn - xOut + 1), 0), along(static_cast<std::size_t>(r1 - r0));
    std::vector<double> bestSlope(score.size(), 0);
    for (int x0 = xOut; x0 <= xIn; ++x0)
        for (int k = -slopes; k <= slopes; ++k) {
            const double slope = slopes ? maxSlope * k / slopes : 0;
            for (int y = r0; y < r1; ++y) along[static_cast<std::size_t>(y - r0)] = step.At(column(x0, slope, y) - from, y - r0);
            const float q = Percentile(along, 0.25);
            if (q > score[static_cast<std::size_t>(x0 - xOut)]) {
                score[static_cast<std::size_t>(x0 - xOut)] = q;
                bestSlope[static_cast<std::size_t>(x0 - xOut)] = slope;
            }
        }
    auto scoreAt = [&](int x) { return score[static_cast<std::size_t>(std::clamp(x, xOut, xIn) - xOut)]; };
    // How much the picture varies along the line moved by `offset` columns.
    auto varies = [&](int x0, double slope, int offset) {
        double sum = 0;
        for (int y = r0; y + 1 < r1; ++y)
            sum += std::fabs(im.l.At(column(x0 + offset, slope, y + 1), y + 1) - im.l.At(column(x0 + offset, slope, y), y));
        return sum / (r1 - r0 - 1);
    };
    // Well above what the columns step typically (in the print and on the mount).
    std::vector<float> typical = score;
    const float typicalStep = Percentile(typical, 0.5);
    const float limit = std::max(kMinStep, 2.5f * typicalStep);
    struct Candidate {
        int x;
        double slope, outside;
        std::vector<Colour> band;
    };
    std::vector<Candidate> candidates;  // from the innermost out
    for (int x = xIn; x >= xOut; --x) {
        const float sc = scoreAt(x);
        if (sc < limit || sc < scoreAt(x - 1) || sc < scoreAt(x + 1)) continue;
        const double slope = bestSlope[static_cast<std::size_t>(x - xOut)];
        const double outside = (varies(x, slope, -4) + varies(x, slope, -3)) / 2;
        const double inside = (varies(x, slope, 3) + varies(x, slope, 4) + varies(x, slope, 5)) / 3;
        // An edge far stronger than the rest, and strong in itself (where
        // the rest is plain background the typical step is nil), needs no
        // smooth mount beside it (a caption may run along the print).
        if (outside > 0.3 * inside + 0.5 && sc < std::max(6 * typicalStep, 4 * kMinStep)) continue;
        // The other print has its side there too, an edge not much weaker
        // (the card's edge or a caption beside one print has none).
        if (partner.known) {
            float best = 0;
            for (int k = -partner.reach; k <= partner.reach; ++k) {
                const int px = x + partner.offset + k;
                if (px - lean < 3 || px + lean > im.width - 4) continue;
                for (int y = r0; y < r1; ++y) {
                    Colour out{}, in{};
                    const int cx = column(px, slope, y);
                    for (std::size_t j = 0; j < 3; ++j) {
                        out[j] = 0.5f * (im.c[j].At(cx - 2, y) + im.c[j].At(cx - 1, y));
                        in[j] = 0.5f * (im.c[j].At(cx + 1, y) + im.c[j].At(cx + 2, y));
                    }
                    along[static_cast<std::size_t>(y - r0)] = Distance(out, in);
                }
                best = std::max(best, Percentile(along, 0.25));
            }
            if (best < std::max(limit, sc / 3)) continue;
        }
        std::vector<Colour> band;
        for (int y = r0; y < r1; ++y)
            for (int k = -4; k <= -3; ++k) band.push_back(ColourAt(im, column(x + k, slope, y), y));
        if (mount.known) {
            // Mount beyond the edge, print within it (not a line printed on the mount).
            const float near = std::max(15.0f, 4 * mount.spread);
            std::vector<float> d, in;
            for (const Colour& c : band) d.push_back(Distance(c, mount.colour));
            for (int y = r0; y < r1; ++y)
                for (int k = 3; k <= 5; ++k) in.push_back(Distance(ColourAt(im, column(x + k, slope, y), y), mount.colour));
            if (Percentile(d, 0.5) > near || Percentile(in, 0.5) < near) continue;
        }
        candidates.push_back({x, slope, outside, std::move(band)});
    }
    for (Candidate& c : candidates) {
        if (straight && !FittedLine(im, r0, r1, c.x, c.slope)) continue;
        edge.found = true;
        edge.at = c.x;
        edge.slope = c.slope;
        edge.inner = c.x + std::fabs(c.slope) * (r1 - r0) / 2.0;
        edge.outside = std::move(c.band);
        return edge;
    }
    return edge;
}

// The turn most of the given sides' turns agree on, within `tolerance`
// either way (the mean of those, weighed by their rows), when at least
// `least` sides do.
std::optional<double> AgreedTurn(const std::vector<std::pair<double, int>>& turns, double tolerance, int least)
{
    double bestWeight = 0, best = 0;
    int bestCount = 0;
    for (const auto& centre : turns) {
        double weight = 0, sum = 0;
        int count = 0;
        for (const auto& t : turns)
            if (std::fabs(t.first - centre.first) <= tolerance) weight += t.second, sum += t.first * t.second, ++count;
        if (count > bestCount || (count == bestCount && weight > bestWeight))
            bestCount = count, bestWeight = weight, best = sum / weight;
    }
    if (bestCount < least) return std::nullopt;
    return best;
}

Mount MountFrom(const std::vector<Colour>& samples)
{
    Mount m;
    if (samples.size() < 8) return m;
    for (std::size_t k = 0; k < 3; ++k) {
        std::vector<float> channel;
        channel.reserve(samples.size());
        for (const Colour& c : samples) channel.push_back(c[k]);
        m.colour[k] = Percentile(channel, 0.5);
    }
    std::vector<float> d;
    d.reserve(samples.size());
    for (const Colour& c : samples) d.push_back(Distance(c, m.colour));
    m.spread = Percentile(d, 0.5);
    m.known = true;
    return m;
}

// The top of the largest rectangle below an arched or rounded top: each
// column followed down from above the print to the first row that lacks
// the mount's colour, or steps away from the colour of the mount just above
// it, after three rows that have it (a column without mount above the print
// starts at `highest`); the columns' tops made the same on both sides of
// the print's middle; then the widest-times-tallest rectangle standing on
// the bottom edge whose columns all reach its top.
Box BelowTheTop(const Image& im, const Box& box, double startRow, double highest, const Mount& mount)
{
    const int x0 = static_cast<int>(std::ceil(box.x0)), x1 = static_cast<int>(std::floor(box.x1));
    const int start = std::clamp(static_cast<int>(startRow), 0, im.height - 1);
    const int stop = std::clamp(static_cast<int>(std::floor(highest)), 0, start);
    // The mount's colour varies over the card (it ages from its edges): a
    // row is taken for mount when it is far nearer the mount's colour than
    // the print typically is.
    std::vector<float> print;
    for (int y = static_cast<int>(box.y1 - 0.4 * box.Height()); y <= static_cast<int>(box.y1 - 0.1 * box.Height()); y += 2)
        for (int x = x0; x <= x1; x += 2) print.push_back(Distance(ColourAt(im, x, y), mount.colour));
    const float limit = std::max({15.0f, 4 * mount.spread, 0.2f * Percentile(print, 0.5)});
    std::vector<int> top;
    std::vector<bool> through;  // mount down to the start: beside the print
    // What follows the mount must last: a printed line or gilt border a
    // few rows high is passed over.
    const int lasting = std::max(4, static_cast<int>(0.05 * box.Height()));
    for (int x = x0; x <= x1; ++x) {
        // run: mount rows in a row so far; other: the rows since then that are not mount.
        // local: the mean of this column's last mount rows (from the run's
        // third), which a print as light as the mount (sky) still steps away
        // from at its edge.
        int run = 0, other = 0, reached = -1;
        Colour local{};
        std::vector<Colour> recent;
        for (int y = stop; y <= start && reached < 0; ++y) {
            Colour c{};
            int n = 0;
            for (int k = std::max(0, x - 1); k <= std::min(im.width - 1, x + 1); ++k, ++n)
                for (std::size_t j = 0; j < 3; ++j) c[j] += im.c[j].At(k, y);
            for (float& v : c) v /= static_cast<float>(n);
            const bool near = Distance(c, mount.colour) < limit && (recent.size() < 2 || Distance(c, local) < kMinStep);
            if (near) {
                ++run;
                other = 0;
                // The first rows of a run may still be the edge of what lies above.
                if (run < 3) continue;
                recent.push_back(c);
                if (recent.size() > 4) recent.erase(recent.begin());
                local = {};
                for (const Colour& r : recent)
                    for (std::size_t j = 0; j < 3; ++j) local[j] += r[j] / static_cast<float>(recent.size());
            } else if (run < 3) {
                recent.clear();
                run = 0;
            } else if (++other >= lasting) {
                reached = y - other + 1;
            }
        }
        // No mount above the print: it reaches the highest row looked at.
        through.push_back(reached < 0 && run >= 3 && other == 0);
        if (reached < 0) reached = run >= 3 && other > 0 ? start - other + 1 : (run >= 3 ? start : stop);
        top.push_back(reached);
    }
    // A running median of five, against single columns.
    auto medianOfFive = [](const std::vector<int>& values) {
        std::vector<int> out(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::vector<int> w;
            for (std::size_t k = i >= 2 ? i - 2 : 0; k <= std::min(values.size() - 1, i + 2); ++k) w.push_back(values[k]);
            std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2), w.end());
            out[i] = w[w.size() / 2];
        }
        return out;
    };
    // Columns of mount all the way down at either end lie beside the print
    // (with a printed line in them maybe): the print starts at the first
    // columns in a row, a twentieth of them at least, that meet something
    // else; its middle is theirs.
    const std::size_t run = std::max<std::size_t>(3, through.size() / 20);
    auto meets = [&](std::size_t i) {
        if (i + run > through.size()) return false;
        for (std::size_t k = i; k < i + run; ++k)
            if (through[k]) return false;
        return true;
    };
    std::size_t first = 0, last = top.size();
    while (first < last && !meets(first)) ++first;
    while (last > first && !(last >= run && meets(last - run))) --last;
    if (first == last) return box;
    std::vector<int> smooth = medianOfFive(std::vector<int>(top.begin() + static_cast<std::ptrdiff_t>(first),
                                                            top.begin() + static_cast<std::ptrdiff_t>(last)));
    // An arched, rounded or square top is the same on both sides of the
    // print's middle, and only rises from the sides inwards: a column that
    // reaches lower than its mirror image, or than one nearer its side, met
    // print as coloured as the mount (sky).
    for (std::size_t i = 0; i < smooth.size() / 2; ++i) {
        const int higher = std::min(smooth[i], smooth[smooth.size() - 1 - i]);
        smooth[i] = smooth[smooth.size() - 1 - i] = higher;
    }
    const std::size_t half = smooth.size() / 2;
    for (std::size_t i = 1; i < half; ++i) smooth[i] = std::min(smooth[i], smooth[i - 1]);
    for (std::size_t i = smooth.size() - 1; i-- > half;) smooth[i] = std::min(smooth[i], smooth[i + 1]);
    Box best = box;
    double bestArea = -1;
    for (int t : smooth) {
        int runStart = -1;
        for (std::size_t i = 0; i <= smooth.size(); ++i) {
            const bool in = i < smooth.size() && smooth[i] <= t;
            if (in && runStart < 0) runStart = static_cast<int>(i);
            if (!in && runStart >= 0) {
                const double area = double(static_cast<int>(i) - runStart) * (box.y1 - t);
                if (area > bestArea) {
                    bestArea = area;
                    best.x0 = std::max(box.x0, double(x0 + static_cast<int>(first) + runStart));
                    best.x1 = std::min(box.x1, double(x0 + static_cast<int>(first) + static_cast<int>(i) - 1));
                    best.y0 = t;
                }
                runStart = -1;
            }
        }
    }
    return best;
}

struct PrintSearch {
    Image upright;  // the overview turned so that the print stands upright
    Box core;
    Box box;
    double radians = 0;
    double cx = 0, cy = 0;  // the centre it was turned about
    Edge sides[4];
    bool placed[4] = {};  // left and right side: found as an edge or by the gap's mount
};

// The gap between the prints (turned as the print is): the columns from
// `from` to `to` (outward to inward) that have the mount's colour on most
// of rows [r0, r1); gives the innermost one.
std::optional<double> Gap(const Image& im, int r0, int r1, int from, int to, const Mount& mount)
{
    from = std::clamp(from, 0, im.width - 1);
    to = std::clamp(to, from, im.width - 1);
    r0 = std::clamp(r0, 0, im.height - 1);
    r1 = std::clamp(r1, r0 + 1, im.height);
    if (!mount.known || r1 - r0 < 4) return std::nullopt;
    // Nearer the mount's colour than the prints by far (the gap's mount may
    // have aged otherwise than its edges).
    std::vector<float> far;
    for (int x = from; x <= to; ++x) {
        std::vector<float> d;
        for (int y = r0; y < r1; ++y) d.push_back(Distance(ColourAt(im, x, y), mount.colour));
        far.push_back(Percentile(d, 0.7));
    }
    std::vector<float> sorted = far;
    const float limit = std::max({15.0f, 4 * mount.spread, 0.35f * Percentile(sorted, 0.5)});
    for (int x = to; x >= from; --x)
        if (far[static_cast<std::size_t>(x - from)] < limit) return x;
    return std::nullopt;
}

// The left and right edges of a print, on rows of the middle of its core:
// the outer side first, then (once the mount's colour is known) the side
// facing the other print, which, when no edge with smooth mount beyond it
// is found there (the gap between the prints may be a pixel or two), ends
// at the gap's mount-coloured columns.
void FindSide(PrintSearch& p, int side, const Mount& mount, const Partner& partner)
{
    const Image o = Oriented(p.upright, side);
    const Box b = OrientBox(p.core, side, p.upright.width, p.upright.height);
    const int r0 = static_cast<int>(b.y0 + 0.3 * b.Height()), r1 = static_cast<int>(b.y1 - 0.1 * b.Height());
    p.sides[side] = FindLeftEdge(o, r0, r1, static_cast<int>(b.x0 - kSideReach * b.Width()),
                                 static_cast<int>(b.x0 + 0.1 * b.Width()), kUprightSlope, mount, partner);
    if (p.sides[side].found) {
        SetSide(p.box, side, p.sides[side].inner, p.upright.width, p.upright.height);
        p.placed[side] = true;
        return;
    }
    const auto gap = Gap(o, r0, r1, static_cast<int>(b.x0 - 0.15 * b.Width()), static_cast<int>(b.x0 + 0.1 * b.Width()), mount);
    if (gap) {
        SetSide(p.box, side, *gap + 1.5, p.upright.width, p.upright.height);
        p.placed[side] = true;
        return;
    }
    // A gap too narrow to show the mount: the edge that the other print
    // has too, whatever lies beyond it.
    if (mount.known && partner.known) {
        p.sides[side] = FindLeftEdge(o, r0, r1, static_cast<int>(b.x0 - kSideReach * b.Width()),
                                     static_cast<int>(b.x0 + 0.1 * b.Width()), kUprightSlope, Mount{}, partner);
        if (p.sides[side].found) SetSide(p.box, side, p.sides[side].inner, p.upright.width, p.upright.height);
        p.placed[side] = p.sides[side].found;
    }
}

// The bottom and top: the bottom edge as the sides were found; the top by
// the mount's colour where it is known (arched and rounded tops), else as
// the bottom. Only an edge straight along most of the print's width is
// taken (a caption below the print has an edge too).
void FindTopOrBottom(PrintSearch& p, int side, const Mount& mount)
{
    const int w = p.upright.width, h = p.upright.height;
    const Image o = Oriented(p.upright, side);
    const Box b = OrientBox(p.box, side, w, h);
    const Box c = OrientBox(p.core, side, w, h);
    const double reach = side == 1 ? 0.7 : 0.3;
    // With the mount's colour known, the search may start well inside the
    // region that matched, which may reach past the print.
    const double in = mount.known ? 0.3 : 0.1;
    const int r0 = static_cast<int>(b.y0 + 0.1 * b.Height()), r1 = static_cast<int>(b.y1 - 0.1 * b.Height());
    const Edge e = FindLeftEdge(o, r0, r1, static_cast<int>(c.x0 - reach * p.box.Height()),
                                static_cast<int>(c.x0 + in * c.Width()), kUprightSlope, mount, Partner{}, true);
    if (!e.found) return;
    p.sides[side] = e;
    SetSide(p.box, side, e.inner, w, h);
}

// The other print's matching side, for print i's left (0) or right (2)
// side, seen oriented as FindLeftEdge sees it: the base further for the left
// print, back for the right one, mirrored for a right side; give or take a
// share of the print's width (the prints' edges need not cut the scene at
// the same places).
Partner PartnerOf(int i, int side, const Base& base, const Box& core)
{
    Partner p;
    p.known = true;
    p.offset = (i == 0) == (side == 0) ? base.dx : -base.dx;
    p.reach = static_cast<int>(std::ceil(kPartnerReach * core.Width()));
    return p;
}

// A side facing the other print found neither as an edge nor by the gap's
// mount (the region that matched may reach past it) is taken from the other
// print: this print as wide as that one, and ending short of its side.
void InnerSidesFromTheOther(PrintSearch (&prints)[2])
{
    PrintSearch& a = prints[0];
    PrintSearch& b = prints[1];
    if (!a.placed[2]) {
        if (a.placed[0] && b.placed[0] && b.placed[2]) a.box.x1 = std::min(a.box.x1, a.box.x0 + b.box.Width());
        if (b.placed[0]) a.box.x1 = std::min(a.box.x1, b.box.x0 - 1);
    }
    if (!b.placed[0]) {
        if (b.placed[2] && a.placed[0] && a.placed[2]) b.box.x0 = std::max(b.box.x0, b.box.x1 - a.box.Width());
        if (a.placed[2]) b.box.x0 = std::max(b.box.x0, a.box.x1 + 1);
    }
}

Image ImageOf(const CardOverview& overview)
{
    Image im;
    im.width = overview.Width();
    im.height = overview.Height();
    for (int k = 0; k < 3; ++k) {
        im.c[static_cast<std::size_t>(k)].width = im.width;
        im.c[static_cast<std::size_t>(k)].height = im.height;
        im.c[static_cast<std::size_t>(k)].v = overview.Channel(k);
    }
    AddLuma(im);
    return im;
}

// The picture twice as large (bilinear): a scan smaller than this is looked
// at in finer steps than its pixels, as its edges are a pixel or two wide
// like a larger scan's.
constexpr int kSmallScan = 400;

Image Doubled(const Image& im)
{
    Image out;
    out.width = im.width * 2;
    out.height = im.height * 2;
    for (std::size_t k = 0; k < 3; ++k) {
        out.c[k] = MakePlane(out.width, out.height);
        const Plane& p = im.c[k];
        for (int v = 0; v < out.height; ++v) {
            const double y = std::clamp((v + 0.5) / 2 - 0.5, 0.0, im.height - 1.0);
            const int y0 = std::min(static_cast<int>(y), im.height - 2);
            const float fy = static_cast<float>(y - y0);
            for (int u = 0; u < out.width; ++u) {
                const double x = std::clamp((u + 0.5) / 2 - 0.5, 0.0, im.width - 1.0);
                const int x0 = std::min(static_cast<int>(x), im.width - 2);
                const float fx = static_cast<float>(x - x0);
                const float top = p.At(x0, y0) + (p.At(x0 + 1, y0) - p.At(x0, y0)) * fx;
                const float bottom = p.At(x0, y0 + 1) + (p.At(x0 + 1, y0 + 1) - p.At(x0, y0 + 1)) * fx;
                out.c[k].At(u, v) = top + (bottom - top) * fy;
            }
        }
    }
    AddLuma(out);
    return out;
}

[[noreturn]] void NotACard(const std::string& why)
{
    throw PlatformError("No two photographs found on the card: " + why);
}

}  // namespace

CardOverview::CardOverview(int scanWidth, int scanHeight) : scanWidth_(scanWidth), scanHeight_(scanHeight)
{
    if (scanWidth < 200 || scanHeight < 100) throw PlatformError("The scan is too small for a stereograph card");
    factor_ = std::max((scanWidth + kOverviewSize - 1) / kOverviewSize, (scanHeight + kOverviewSize - 1) / kOverviewSize);
    width_ = scanWidth / factor_;
    height_ = scanHeight / factor_;
    for (auto& p : planes_) p.assign(static_cast<std::size_t>(width_) * height_, 0.0f);
    for (auto& s : sums_) s.assign(static_cast<std::size_t>(width_), 0.0f);
}

void CardOverview::AddRow(const std::uint32_t* row)
{
    const int y = rowsAdded_++ / factor_;
    if (y >= height_) return;
    for (int x = 0; x < width_ * factor_; ++x) {
        const std::size_t i = static_cast<std::size_t>(x / factor_);
        sums_[0][i] += static_cast<float>((row[x] >> 16) & 0xFF);
        sums_[1][i] += static_cast<float>((row[x] >> 8) & 0xFF);
        sums_[2][i] += static_cast<float>(row[x] & 0xFF);
    }
    if (rowsAdded_ % factor_ != 0) return;
    const float weight = 1.0f / static_cast<float>(factor_ * factor_);
    for (std::size_t k = 0; k < 3; ++k) {
        float* out = &planes_[k][static_cast<std::size_t>(y) * width_];
        for (int x = 0; x < width_; ++x) {
            out[x] = sums_[k][static_cast<std::size_t>(x)] * weight;
            sums_[k][static_cast<std::size_t>(x)] = 0;
        }
    }
}

CardLayout FindCardLayout(const CardOverview& overview)
{
    const Image seen = ImageOf(overview);
    const Plane edges = Gradient(seen.l);
    double energy = 0;
    for (float v : edges.v) energy += v;
    if (energy / static_cast<double>(edges.v.size()) < 0.5) NotACard("the scan is blank");
    const bool small = overview.Width() < kSmallScan;
    const Image im = small ? Doubled(seen) : seen;
    // The stereo base on a copy about 200 pixels wide; the region where
    // the two parts match on one about 400 wide. Of the few best offsets,
    // the one whose matching region is the largest: the two photographs are
    // the one pair of large regions that match.
    const int coarseFactor = std::max(1, (im.width + kCoarseWidth - 1) / kCoarseWidth);
    const int midFactor = std::max(1, coarseFactor / 2);
    const Plane coarse = Capped(WithoutLines(Gradient(Shrunk(im.l, coarseFactor))));
    const Plane mid = Gradient(Shrunk(im.l, midFactor));
    const int ratio = coarseFactor / midFactor;
    Base base;
    Box core;
    double bestArea = -1;
    for (const Base& candidate : BaseCandidates(coarse)) {
        if (candidate.match < kMinMatch) continue;
        const Base fine = Refined(mid, candidate, ratio);
        const Box found = MatchingCore(mid, fine);
        const double area = (found.Width() + 1) * (found.Height() + 1);
        if (area > bestArea) {
            bestArea = area;
            base = {fine.dx * midFactor, fine.dy * midFactor, candidate.match};
            core = {found.x0 * midFactor, found.y0 * midFactor, (found.x1 + 1) * midFactor - 1, (found.y1 + 1) * midFactor - 1};
        }
    }
    if (bestArea < 0) NotACard("its left and right parts do not match");
    if (core.Width() < 0.1 * im.width || core.Height() < 0.2 * im.height) NotACard("the matching parts are too small");
    // The two regions lie side by side, the left one ending before the right
    // one starts. Plain mount matches plain mount, or a plain sky, at any
    // offset, so a region as wide as the base reaches past its print onto
    // the mount: it is narrowed about its middle, as the sides are then
    // looked for well beyond it.
    const double widest = 0.97 * base.dx;
    if (core.Width() > widest) {
        const double middle = 0.5 * (core.x0 + core.x1);
        core.x0 = middle - 0.5 * widest;
        core.x1 = middle + 0.5 * widest;
    }

    // First upright, for each print's turn from its four sides: each side
    // found as an edge turned at most kMaxTurn, then its straight line
    // fitted; then again with each print stood upright.
    PrintSearch prints[2];
    // Each print's sides' turns (counterclockwise) and their lines' rows.
    std::vector<std::pair<double, int>> turns[2];
    for (int i = 0; i < 2; ++i) {
        PrintSearch& p = prints[i];
        p.core = core;
        if (i == 1) p.core = {core.x0 + base.dx, core.y0 + base.dy, core.x1 + base.dx, core.y1 + base.dy};
        p.cx = 0.5 * (p.core.x0 + p.core.x1);
        p.cy = 0.5 * (p.core.y0 + p.core.y1);
        p.upright = im;
        for (int side = 0; side < 4; ++side) {
            const Image o = Oriented(im, side);
            const Box b = OrientBox(p.core, side, im.width, im.height);
            // The sides on the rows below an arched or rounded top; the top
            // and bottom along the middle of the print's width.
            const double from = side % 2 ? 0.1 : 0.3;
            const int r0 = static_cast<int>(b.y0 + from * b.Height()), r1 = static_cast<int>(b.y1 - 0.1 * b.Height());
            const int xOut = static_cast<int>(b.x0 - kSideReach * b.Width()), xIn = static_cast<int>(b.x0 + 0.1 * b.Width());
            const Edge e = FindLeftEdge(o, r0, r1, xOut, xIn, std::tan(kMaxTurn * kPi / 180), Mount{},
                                        side % 2 ? Partner{} : PartnerOf(i, side, base, core));
            if (!e.found) continue;
            const std::optional<Line> line = FittedLine(o, r0, r1, e.at, e.slope);
            if (!line) continue;
            // Going down, the left side moves right by the tangent of a
            // counterclockwise turn; seen from the right side (flipped) or
            // the top (transposed) it moves left, from the bottom right.
            const double turn = std::atan(side == 0 || side == 3 ? line->slope : -line->slope);
            if (std::fabs(turn) <= kMaxTurn * kPi / 180) turns[i].push_back({turn, line->rows});
        }
    }
    // A print's turn is the one at least two of its sides agree on (an edge
    // in the photograph taken for a side, or a curved top, has a turn of its
    // own); the two prints may be mounted turned a little differently. A
    // print without is turned as the other one, or as at least two sides of
    // both agree.
    const double agree = 0.3 * kPi / 180;
    std::optional<double> own[2] = {AgreedTurn(turns[0], agree, 2), AgreedTurn(turns[1], agree, 2)};
    std::vector<std::pair<double, int>> all = turns[0];
    all.insert(all.end(), turns[1].begin(), turns[1].end());
    const std::optional<double> together = AgreedTurn(all, agree, 2);
    for (int i = 0; i < 2; ++i) {
        PrintSearch& p = prints[i];
        p.radians = own[i] ? *own[i] : own[1 - i] ? *own[1 - i] : together ? *together : 0.0;
        if (std::fabs(p.radians) > 0.1 * kPi / 180) p.upright = Turned(im, p.radians, p.cx, p.cy);
        else p.radians = 0;
    }
    std::vector<Colour> mountSamples;
    for (int i = 0; i < 2; ++i) {
        PrintSearch& p = prints[i];
        p.box = p.core;
        const int outer = i == 0 ? 0 : 2;
        FindSide(p, outer, Mount{}, PartnerOf(i, outer, base, core));
        mountSamples.insert(mountSamples.end(), p.sides[outer].outside.begin(), p.sides[outer].outside.end());
    }
    const Mount mount = MountFrom(mountSamples);
    for (int i = 0; i < 2; ++i) FindSide(prints[i], i == 0 ? 2 : 0, mount, PartnerOf(i, i == 0 ? 2 : 0, base, core));
    InnerSidesFromTheOther(prints);
    // The bottoms; a print whose bottom edge is not found ends where the
    // other one does.
    for (PrintSearch& p : prints) FindTopOrBottom(p, 3, mount);
    // Neither found: the mount's colour below the prints may differ from
    // its colour beside them (it ages from the card's edges), or the prints
    // be as light as the mount along their bottoms. Then a straight edge
    // with smooth mount below it, as the sides were first found.
    if (mount.known && !prints[0].sides[3].found && !prints[1].sides[3].found)
        for (PrintSearch& p : prints) FindTopOrBottom(p, 3, Mount{});
    for (int i = 0; i < 2; ++i) {
        const PrintSearch& other = prints[1 - i];
        if (!prints[i].sides[3].found && other.sides[3].found)
            prints[i].box.y1 = other.box.y1 + (i == 0 ? -base.dy : base.dy);
    }
    // The tops: by the mount's colour where it is known (arched and rounded
    // tops), else as the bottoms.
    for (PrintSearch& p : prints) {
        if (mount.known) {
            const double start = 0.5 * (p.core.y0 + p.core.y1);
            const double highest = std::max(0.0, p.core.y0 - 0.7 * p.box.Height());
            p.box = BelowTheTop(p.upright, p.box, start, highest, mount);
        } else {
            FindTopOrBottom(p, 1, mount);
        }
    }

    CardLayout layout;
    for (int i = 0; i < 2; ++i) {
        PrintSearch& p = prints[i];
        Box b = p.box;
        const double insetX = kInsetShare * b.Width() + kInsetPixels, insetY = kInsetShare * b.Height() + kInsetPixels;
        b = {b.x0 + insetX, b.y0 + insetY, b.x1 - insetX, b.y1 - insetY};
        if (b.Width() < 0.1 * im.width || b.Height() < 0.2 * im.height) NotACard("no print's edges were found");
        const double c = std::cos(p.radians), s = std::sin(p.radians), f = small ? 0.5 : overview.Factor();
        auto toScan = [&](double u, double v) {
            const double du = u - p.cx, dv = v - p.cy;
            const double x = p.cx + du * c + dv * s, y = p.cy - du * s + dv * c;
            return Corner{(x + 0.5) * f - 0.5, (y + 0.5) * f - 0.5};
        };
        PhotoCorners& corners = i == 0 ? layout.left : layout.right;
        // Overview pixel x covers x - 0.5 .. x + 0.5: the box spans its edge pixels' outer halves too.
        corners = {toScan(b.x0 - 0.5, b.y0 - 0.5), toScan(b.x1 + 0.5, b.y0 - 0.5), toScan(b.x1 + 0.5, b.y1 + 0.5),
                   toScan(b.x0 - 0.5, b.y1 + 0.5)};
        (i == 0 ? layout.leftDegrees : layout.rightDegrees) = p.radians * 180 / kPi;
    }
    if (layout.left[1].x >= layout.right[0].x) NotACard("the two photographs overlap");
    return layout;
}

PhotoCorners CornersOfBox(const CardBox& box)
{
    const double radians = box.degrees * kPi / 180, c = std::cos(radians), s = std::sin(radians);
    const double cx = box.x + 0.5 * (box.width - 1), cy = box.y + 0.5 * (box.height - 1);
    // The same turn as the search's: u along the top edge, v down the left one.
    auto at = [&](double du, double dv) { return Corner{cx + du * c + dv * s, cy - du * s + dv * c}; };
    const double hw = 0.5 * box.width, hh = 0.5 * box.height;
    return {at(-hw, -hh), at(hw, -hh), at(hw, hh), at(-hw, hh)};
}

CardBox BoxOfCorners(const PhotoCorners& corners)
{
    CardBox box;
    box.width = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    box.height = std::hypot(corners[3].x - corners[0].x, corners[3].y - corners[0].y);
    box.degrees = std::atan2(-(corners[1].y - corners[0].y), corners[1].x - corners[0].x) * 180 / kPi;
    double cx = 0, cy = 0;
    for (const Corner& corner : corners) {
        cx += 0.25 * corner.x;
        cy += 0.25 * corner.y;
    }
    box.x = cx - 0.5 * (box.width - 1);
    box.y = cy - 0.5 * (box.height - 1);
    return box;
}

CardLayout LayoutOfBoxes(const CardBox& left, const CardBox& right)
{
    CardLayout layout;
    layout.left = CornersOfBox(left);
    layout.right = CornersOfBox(right);
    layout.leftDegrees = left.degrees;
    layout.rightDegrees = right.degrees;
    return layout;
}

PhotoCutter::PhotoCutter(const PhotoCorners& corners, int scanWidth, int scanHeight)
    : scanWidth_(scanWidth), scanHeight_(scanHeight)
{
    const double w = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    const double h = std::hypot(corners[3].x - corners[0].x, corners[3].y - corners[0].y);
    cos_ = (corners[1].x - corners[0].x) / w;
    sin_ = -(corners[1].y - corners[0].y) / w;
    const int outW = std::max(1, static_cast<int>(std::floor(w))), outH = std::max(1, static_cast<int>(std::floor(h)));
    // Pixel (u, v) of the cut lies at origin + u (cos, -sin) + v (sin, cos).
    origin_ = {corners[0].x + 0.5 * cos_ + 0.5 * sin_, corners[0].y - 0.5 * sin_ + 0.5 * cos_};
    double lowest = std::numeric_limits<double>::max(), highest = std::numeric_limits<double>::lowest();
    for (int u : {0, outW - 1})
        for (int v : {0, outH - 1}) {
            const double y = origin_.y - u * sin_ + v * cos_;
            lowest = std::min(lowest, y);
            highest = std::max(highest, y);
        }
    firstRow_ = std::clamp(static_cast<int>(std::floor(lowest)), 0, scanHeight - 1);
    lastRow_ = std::clamp(static_cast<int>(std::floor(highest)) + 1, 0, scanHeight - 1);
    picture_.SetSizeForOverwrite(outW, outH);
    previous_.assign(static_cast<std::size_t>(scanWidth) + 1, 0);
    current_.assign(static_cast<std::size_t>(scanWidth) + 1, 0);
    if (scanHeight == 1) lastRow_ = firstRow_;
}

void PhotoCutter::AddRow(int y, const std::uint32_t* row)
{
    if (y < firstRow_ || y > lastRow_) return;
    std::swap(previous_, current_);
    std::copy(row, row + scanWidth_, current_.begin());
    current_[static_cast<std::size_t>(scanWidth_)] = row[scanWidth_ - 1];
    currentRow_ = y;
    if (y > firstRow_ || firstRow_ == lastRow_) Sample(y);
}

// The cut's pixels that lie between scan rows y - 1 and y (the first and
// last pair also take what lies beyond them).
void PhotoCutter::Sample(int y)
{
    const int top = std::max(firstRow_, y - 1);
    const double lo = top == firstRow_ ? -std::numeric_limits<double>::infinity() : top;
    const double hi = y == lastRow_ ? std::numeric_limits<double>::infinity() : y;
    const std::uint32_t* r0 = top == y ? current_.data() : previous_.data();
    const std::uint32_t* r1 = current_.data();
    for (int v = 0; v < picture_.Height(); ++v) {
        // Row of pixel u: a + b u.
        const double a = origin_.y + v * cos_, b = -sin_;
        int u0 = 0, u1 = picture_.Width() - 1;
        if (std::fabs(b) < 1e-12) {
            if (a < lo || a >= hi) continue;
        } else {
            double from = (lo - a) / b, to = (hi - a) / b;
            if (b < 0) std::swap(from, to);
            from = std::max(from, -1.0);
            to = std::min(to, static_cast<double>(picture_.Width()));
            if (from > to) continue;
            u0 = std::max(u0, static_cast<int>(std::floor(from)) - 1);
            u1 = std::min(u1, static_cast<int>(std::ceil(to)) + 1);
        }
        std::uint32_t* out = picture_.MutableRow(v);
        for (int u = u0; u <= u1; ++u) {
            const double sy = a + b * u;
            if (sy < lo || sy >= hi) continue;
            const double sx = std::clamp(origin_.x + u * cos_ + v * sin_, 0.0, scanWidth_ - 1.0);
            const int ix = static_cast<int>(sx);
            const auto wx = static_cast<std::uint32_t>(std::lround((sx - ix) * 256));
            const auto wy = static_cast<std::uint32_t>(std::lround(std::clamp(sy - top, 0.0, 1.0) * 256));
            out[u] = align::MixFour(r0 + ix, r1 + ix, wx, top == y ? 0 : wy);
        }
    }
}

CardCutter::CardCutter(const CardLayout& layout, int scanWidth, int scanHeight)
    : layout_(layout), left_(layout.left, scanWidth, scanHeight), right_(layout.right, scanWidth, scanHeight)
{
}

CardPhotographs CardCutter::Take()
{
    CardPhotographs photos;
    photos.left = layout_.left;
    photos.right = layout_.right;
    photos.tiltDegrees = 0.5 * (layout_.leftDegrees + layout_.rightDegrees);
    photos.leftPicture = left_.Take();
    photos.rightPicture = right_.Take();
    return photos;
}

CardPhotographs FindCardPhotographs(const TBitmap& scan)
{
    CardOverview overview(scan.Width(), scan.Height());
    for (int y = 0; y < scan.Height(); ++y) overview.AddRow(scan.Row(y));
    const CardLayout layout = FindCardLayout(overview);
    CardCutter cutter(layout, scan.Width(), scan.Height());
    for (int y = 0; y <= cutter.LastRow(); ++y) cutter.AddRow(y, scan.Row(y));
    return cutter.Take();
}

}  // namespace zorvel::cards
