#include "align/AlignedPair.h"

#include "align/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace zorvel::align {

namespace {

// Where a pixel (x, y) of the left view lies in the right one:
// (x0 + x dxx + y dxy, y0 + x dyx + y dyy).
struct Mapping {
    double x0, dxx, dxy;
    double y0, dyx, dyy;
};

Mapping MappingOf(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& al,
                  double horizontalShift)
{
    const double cxl = (leftWidth - 1) / 2.0, cyl = (leftHeight - 1) / 2.0;
    const double cxr = (rightWidth - 1) / 2.0, cyr = (rightHeight - 1) / 2.0;
    Mapping m;
    m.dxx = al.b;
    m.dxy = -al.a;
    m.x0 = cxr + al.b * (horizontalShift - cxl) + al.a * cyl;
    m.dyx = al.a;
    m.dyy = al.b;
    m.y0 = cyr + al.c + al.a * (horizontalShift - cxl) - al.b * cyl;
    return m;
}

// The x for which lo <= base + slope x <= hi, narrowed into [from, to].
void Narrow(double slope, double base, double lo, double hi, double& from, double& to)
{
    if (std::fabs(slope) < 1e-12) {
        if (base < lo || base > hi) to = from - 1;
        return;
    }
    double a = (lo - base) / slope, b = (hi - base) / slope;
    if (a > b) std::swap(a, b);
    from = std::max(from, a);
    to = std::min(to, b);
}

// Narrows [from, to] to the x for which the whole part of the 48.16 fixed
// point value start + x step lies in [0, max].
void InsideRun(std::int64_t start, std::int64_t step, std::int64_t max, int& from, int& to)
{
    const std::int64_t low = 0, high = ((max + 1) << 16) - 1;
    auto floorDiv = [](std::int64_t a, std::int64_t b) {
        std::int64_t q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
        return q;
    };
    auto ceilDiv = [&](std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); };
    if (step == 0) {
        if (start < low || start > high) to = from - 1;
        return;
    }
    std::int64_t first, last;
    if (step > 0) {
        first = ceilDiv(low - start, step);
        last = floorDiv(high - start, step);
    } else {
        first = ceilDiv(high - start, step);
        last = floorDiv(low - start, step);
    }
    from = static_cast<int>(std::max<std::int64_t>(from, first));
    to = static_cast<int>(std::min<std::int64_t>(to, last));
}

}  // namespace

CropRect CommonArea(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& alignment,
                    double horizontalShift)
{
    const Mapping m = MappingOf(leftWidth, leftHeight, rightWidth, rightHeight, alignment, horizontalShift);
    // Each row's run of pixels that map inside the right view. The area is
    // convex, so a rectangle lies in it when its corners do: two rows and
    // the overlap of their runs make one. Rows are tried at a step that
    // keeps the pairs few; the rectangle then loses at most a step.
    const int step = std::max(1, leftHeight / 600);
    std::vector<int> rows, from, to;
    for (int y = 0;; y += step) {
        if (y > leftHeight - 1) y = leftHeight - 1;
        double a = 0, b = leftWidth - 1;
        Narrow(m.dxx, m.x0 + m.dxy * y, 0, rightWidth - 1, a, b);
        Narrow(m.dyx, m.y0 + m.dyy * y, 0, rightHeight - 1, a, b);
        rows.push_back(y);
        from.push_back(static_cast<int>(std::ceil(a - 1e-9)));
        to.push_back(static_cast<int>(std::floor(b + 1e-9)));
        if (y == leftHeight - 1) break;
    }
    CropRect best;
    long long bestArea = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i; j < rows.size(); ++j) {
            const int x0 = std::max(from[i], from[j]);
            const int x1 = std::min(to[i], to[j]);
            if (x1 < x0) continue;
            const long long area = static_cast<long long>(x1 - x0 + 1) * (rows[j] - rows[i] + 1);
            if (area > bestArea) {
                bestArea = area;
                best = CropRect{x0, rows[i], x1 - x0 + 1, rows[j] - rows[i] + 1};
            }
        }
    return best;
}

AlignedRows::AlignedRows(const TBitmap& left, const TBitmap& right, const Alignment& alignment,
                         double horizontalShift)
    : left_(left), right_(right)
{
    crop_ = CommonArea(left.Width(), left.Height(), right.Width(), right.Height(), alignment, horizontalShift);
    if (crop_.width < 2 || crop_.height < 2) throw NoAlignmentError("The aligned pictures have no area in common");
    const Mapping m = MappingOf(left.Width(), left.Height(), right.Width(), right.Height(), alignment,
                                horizontalShift);
    x0_ = m.x0;
    dxx_ = m.dxx;
    dxy_ = m.dxy;
    y0_ = m.y0;
    dyx_ = m.dyx;
    dyy_ = m.dyy;
}

void AlignedRows::LeftRow(int y, std::uint32_t* out) const
{
    std::memcpy(out, left_.Row(crop_.y + y) + crop_.x, static_cast<std::size_t>(crop_.width) * 4);
}

void AlignedRows::RightRow(int y, std::uint32_t* out) const
{
    // Source positions step by fixed amounts along a row: kept as 48.16
    // fixed point, the top 8 bits of the fraction the weight.
    const double ly = crop_.y + y;
    constexpr double kOne = 65536.0;
    std::int64_t fx = std::llround((x0_ + dxx_ * crop_.x + dxy_ * ly) * kOne);
    std::int64_t fy = std::llround((y0_ + dyx_ * crop_.x + dyy_ * ly) * kOne);
    const auto stepX = static_cast<std::int64_t>(std::llround(dxx_ * kOne));
    const auto stepY = static_cast<std::int64_t>(std::llround(dyx_ * kOne));
    const std::int64_t maxX = right_.Width() - 2, maxY = right_.Height() - 2;
    const std::size_t stride = static_cast<std::size_t>(right_.Width());
    const std::uint32_t* pixels = right_.Row(0);
    auto clamped = [&](int x) {
        const std::int64_t px = fx + x * stepX, py = fy + x * stepY;
        std::int64_t ix = px >> 16, iy = py >> 16;
        auto wx = static_cast<std::uint32_t>((px >> 8) & 0xFF);
        auto wy = static_cast<std::uint32_t>((py >> 8) & 0xFF);
        if (ix < 0) ix = 0, wx = 0;
        if (iy < 0) iy = 0, wy = 0;
        if (ix > maxX) ix = maxX, wx = 256;
        if (iy > maxY) iy = maxY, wy = 256;
        const std::uint32_t* r0 = pixels + static_cast<std::size_t>(iy) * stride + static_cast<std::size_t>(ix);
        out[x] = MixPixels(MixPixels(r0[0], r0[1], wx), MixPixels(r0[stride], r0[stride + 1], wx), wy);
    };
    // The common area keeps positions inside the picture; rounding may still
    // step just past its last pixel or before its first. Those few pixels
    // are clamped, the run between them, where every position is inside
    // (found exactly on the fixed-point values), is not.
    int from = 0, to = crop_.width - 1;
    InsideRun(fx, stepX, maxX, from, to);
    InsideRun(fy, stepY, maxY, from, to);
    if (from > to) from = to + 1;
    for (int x = 0; x < std::min(from, crop_.width); ++x) clamped(x);
    std::int64_t px = fx + from * stepX, py = fy + from * stepY;
    for (int x = from; x <= to; ++x, px += stepX, py += stepY) {
        const std::uint32_t* r0 = pixels + static_cast<std::size_t>(py >> 16) * stride + static_cast<std::size_t>(px >> 16);
        const auto wx = static_cast<std::uint32_t>((px >> 8) & 0xFF);
        const auto wy = static_cast<std::uint32_t>((py >> 8) & 0xFF);
        out[x] = MixPixels(MixPixels(r0[0], r0[1], wx), MixPixels(r0[stride], r0[stride + 1], wx), wy);
    }
    for (int x = std::max(to + 1, from); x < crop_.width; ++x) clamped(x);
}

AlignedPair ApplyAlignment(const TBitmap& left, const TBitmap& right, const Alignment& alignment,
                           double horizontalShift, int threads)
{
    const AlignedRows rows(left, right, alignment, horizontalShift);
    AlignedPair pair;
    pair.crop = rows.Crop();
    pair.left.SetSizeForOverwrite(rows.Width(), rows.Height());
    pair.right.SetSizeForOverwrite(rows.Width(), rows.Height());
    auto makeRows = [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            rows.LeftRow(y, pair.left.MutableRow(y));
            rows.RightRow(y, pair.right.MutableRow(y));
        }
    };
    threads = std::clamp(threads, 1, 16);
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(makeRows, rows.Height() * t / threads, rows.Height() * (t + 1) / threads);
    makeRows(0, rows.Height() / threads);
    for (std::thread& worker : workers) worker.join();
    return pair;
}

}  // namespace zorvel::align
