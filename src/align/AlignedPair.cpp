#include "align/AlignedPair.h"

#include "align/Resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zorvel::align {

namespace {

Mapping MappingOf(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& al,
                  double horizontalShift)
{
    const double cxl = (leftWidth - 1) / 2.0, cyl = (leftHeight - 1) / 2.0;
    const double cxr = (rightWidth - 1) / 2.0, cyr = (rightHeight - 1) / 2.0;
    Mapping m;
    if (al.perspective) {
        // u = x + horizontalShift - cxl, v = y - cyl; the right view's
        // centre added to the map's rows, times the divisor.
        const std::array<double, 9>& p = al.toRight;
        const double u0 = horizontalShift - cxl, v0 = -cyl;
        m.dwx = p[6];
        m.dwy = p[7];
        m.w0 = p[6] * u0 + p[7] * v0 + p[8];
        m.dxx = p[0] + cxr * p[6];
        m.dxy = p[1] + cxr * p[7];
        m.x0 = m.dxx * u0 + m.dxy * v0 + p[2] + cxr * p[8];
        m.dyx = p[3] + cyr * p[6];
        m.dyy = p[4] + cyr * p[7];
        m.y0 = m.dyx * u0 + m.dyy * v0 + p[5] + cyr * p[8];
        return m;
    }
    m.dxx = al.scaleTerm;
    m.dxy = -al.turnTerm;
    m.x0 = cxr + al.scaleTerm * (horizontalShift - cxl) + al.turnTerm * cyl;
    m.dyx = al.turnTerm;
    m.dyy = al.scaleTerm;
    m.y0 = cyr + al.rowOffset + al.turnTerm * (horizontalShift - cxl) - al.scaleTerm * cyl;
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

// The x for which slope x + base >= 0, narrowed into [from, to].
void NarrowHalf(double slope, double base, double& from, double& to)
{
    if (std::fabs(slope) < 1e-12) {
        if (base < 0) to = from - 1;
        return;
    }
    if (slope > 0)
        from = std::max(from, -base / slope);
    else
        to = std::min(to, -base / slope);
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

// Rows read from a picture at once: the JPEG decoder's row groups.
constexpr int kReadGroup = 16;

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
        if (alignment.perspective) {
            // Each bound is a half-plane once multiplied by the divisor,
            // which must stay positive: the area stays convex.
            const double w = m.w0 + m.dwy * y, nx = m.x0 + m.dxy * y, ny = m.y0 + m.dyy * y;
            NarrowHalf(m.dwx, w - 1e-6, a, b);
            NarrowHalf(m.dxx, nx, a, b);
            NarrowHalf((rightWidth - 1) * m.dwx - m.dxx, (rightWidth - 1) * w - nx, a, b);
            NarrowHalf(m.dyx, ny, a, b);
            NarrowHalf((rightHeight - 1) * m.dwx - m.dyx, (rightHeight - 1) * w - ny, a, b);
        } else {
            Narrow(m.dxx, m.x0 + m.dxy * y, 0, rightWidth - 1, a, b);
            Narrow(m.dyx, m.y0 + m.dyy * y, 0, rightHeight - 1, a, b);
        }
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

RightWarp::RightWarp(int leftWidth, int leftHeight, int rightWidth, int rightHeight, const Alignment& alignment,
                     double horizontalShift)
    : rightWidth_(rightWidth), rightHeight_(rightHeight), perspective_(alignment.perspective)
{
    crop_ = CommonArea(leftWidth, leftHeight, rightWidth, rightHeight, alignment, horizontalShift);
    if (crop_.width < 2 || crop_.height < 2 || rightWidth < 2 || rightHeight < 2)
        throw NoAlignmentError("The aligned pictures have no area in common");
    m_ = MappingOf(leftWidth, leftHeight, rightWidth, rightHeight, alignment, horizontalShift);
}

namespace {

constexpr double kOne = 65536.0;

// A row's source positions step by fixed amounts: kept as 48.16 fixed
// point, the top 8 bits of the fraction the weight.
struct RowSteps {
    std::int64_t fx, fy, stepX, stepY;
};

RowSteps StepsOf(const Mapping& m, const CropRect& crop, int y)
{
    const double ly = crop.y + y;
    return RowSteps{std::llround((m.x0 + m.dxx * crop.x + m.dxy * ly) * kOne),
                    std::llround((m.y0 + m.dyx * crop.x + m.dyy * ly) * kOne),
                    static_cast<std::int64_t>(std::llround(m.dxx * kOne)),
                    static_cast<std::int64_t>(std::llround(m.dyx * kOne))};
}

}  // namespace

void RightWarp::FixedAt(int x, int y, std::int64_t& fx, std::int64_t& fy) const
{
    const double lx = crop_.x + x, ly = crop_.y + y;
    const double w = m_.w0 + m_.dwx * lx + m_.dwy * ly;
    fx = std::llround((m_.x0 + m_.dxx * lx + m_.dxy * ly) / w * kOne);
    fy = std::llround((m_.y0 + m_.dyx * lx + m_.dyy * ly) / w * kOne);
}

void RightWarp::SourceRows(int y, int& first, int& last) const
{
    std::int64_t start, end;
    if (perspective_) {
        // A row maps to a straight line: its rows lie between its ends'.
        std::int64_t unused;
        FixedAt(0, y, unused, start);
        FixedAt(crop_.width - 1, y, unused, end);
    } else {
        const RowSteps s = StepsOf(m_, crop_, y);
        start = s.fy;
        end = s.fy + static_cast<std::int64_t>(crop_.width - 1) * s.stepY;
    }
    const std::int64_t maxY = rightHeight_ - 2;
    first = static_cast<int>(std::clamp<std::int64_t>(std::min(start, end) >> 16, 0, maxY));
    last = static_cast<int>(std::clamp<std::int64_t>(std::max(start, end) >> 16, 0, maxY)) + 1;
}

int RightWarp::MaxSourceRows() const
{
    if (perspective_) {
        // The rows a result row reads no longer change evenly down the
        // result: every row's counted, from the lowest it reads to the
        // highest any row so far has read (rows read are not read again).
        int most = 0, highest = 0;
        for (int y = 0; y < crop_.height; ++y) {
            int first = 0, last = 0;
            SourceRows(y, first, last);
            highest = std::max(highest, last);
            most = std::max(most, highest - first + 1);
        }
        return most + 1;
    }
    int most = 0;
    for (int y : {0, crop_.height - 1}) {
        int first = 0, last = 0;
        SourceRows(y, first, last);
        most = std::max(most, last - first + 1);
    }
    // Rounding may add a row between the first and the last row of the result.
    return most + 1;
}

void RightWarp::PerspectiveRow(int y, const std::uint32_t* const* rows, int first, std::uint32_t* out) const
{
    // The map found exactly every kSpan pixels and followed in a straight
    // line between: over a span its curve departs from that line by far
    // less than a 256th of a pixel.
    constexpr int kSpan = 32;
    const std::int64_t maxX = rightWidth_ - 2, maxY = rightHeight_ - 2;
    const int width = crop_.width;
    std::int64_t ax, ay;
    FixedAt(0, y, ax, ay);
    for (int x0 = 0; x0 < width;) {
        const int x1 = std::min(x0 + kSpan, width - 1);
        std::int64_t bx, by;
        FixedAt(x1, y, bx, by);
        const std::int64_t n = std::max(1, x1 - x0);
        const std::int64_t stepX = (bx - ax) / n, stepY = (by - ay) / n;
        const int end = x1 == width - 1 ? width : x1;
        std::int64_t px = ax, py = ay;
        for (int x = x0; x < end; ++x, px += stepX, py += stepY) {
            std::int64_t ix = px >> 16, iy = py >> 16;
            auto wx = static_cast<std::uint32_t>((px >> 8) & 0xFF);
            auto wy = static_cast<std::uint32_t>((py >> 8) & 0xFF);
            if (ix < 0) ix = 0, wx = 0;
            if (iy < 0) iy = 0, wy = 0;
            if (ix > maxX) ix = maxX, wx = 256;
            if (iy > maxY) iy = maxY, wy = 256;
            out[x] = MixFour(rows[iy - first] + ix, rows[iy + 1 - first] + ix, wx, wy);
        }
        x0 = end;
        ax = bx;
        ay = by;
    }
}

void RightWarp::Row(int y, const std::uint32_t* const* rows, int first, std::uint32_t* out) const
{
    if (perspective_) {
        PerspectiveRow(y, rows, first, out);
        return;
    }
    const RowSteps s = StepsOf(m_, crop_, y);
    const std::int64_t fx = s.fx, fy = s.fy, stepX = s.stepX, stepY = s.stepY;
    const std::int64_t maxX = rightWidth_ - 2, maxY = rightHeight_ - 2;
    auto clamped = [&](int x) {
        const std::int64_t px = fx + x * stepX, py = fy + x * stepY;
        std::int64_t ix = px >> 16, iy = py >> 16;
        auto wx = static_cast<std::uint32_t>((px >> 8) & 0xFF);
        auto wy = static_cast<std::uint32_t>((py >> 8) & 0xFF);
        if (ix < 0) ix = 0, wx = 0;
        if (iy < 0) iy = 0, wy = 0;
        if (ix > maxX) ix = maxX, wx = 256;
        if (iy > maxY) iy = maxY, wy = 256;
        out[x] = MixFour(rows[iy - first] + ix, rows[iy + 1 - first] + ix, wx, wy);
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
        const std::int64_t row = (py >> 16) - first;
        out[x] = MixFour(rows[row] + (px >> 16), rows[row + 1] + (px >> 16), static_cast<std::uint32_t>((px >> 8) & 0xFF),
                         static_cast<std::uint32_t>((py >> 8) & 0xFF));
    }
    for (int x = std::max(to + 1, from); x < crop_.width; ++x) clamped(x);
}

AlignedRows::AlignedRows(const TBitmap& left, const TBitmap& right, const Alignment& alignment,
                         double horizontalShift)
    : left_(left), warp_(left.Width(), left.Height(), right.Width(), right.Height(), alignment, horizontalShift)
{
    rightRows_.resize(static_cast<std::size_t>(right.Height()));
    for (int y = 0; y < right.Height(); ++y) rightRows_[static_cast<std::size_t>(y)] = right.Row(y);
}

void AlignedRows::LeftRow(int y, std::uint32_t* out) const
{
    const CropRect& crop = Crop();
    std::memcpy(out, left_.Row(crop.y + y) + crop.x, static_cast<std::size_t>(crop.width) * 4);
}

void AlignedRows::RightRow(int y, std::uint32_t* out) const { warp_.Row(y, rightRows_.data(), 0, out); }

StreamedRightRows::StreamedRightRows(const RightWarp& warp, int rightWidth, int rightHeight, ReadNextRows read)
    : warp_(warp), height_(rightHeight), read_(std::move(read))
{
    // Room for the rows one result row reads and a group of rows read ahead.
    capacity_ = std::min(rightHeight, warp.MaxSourceRows() + kReadGroup);
    ring_.SetSizeForOverwrite(rightWidth, capacity_);
}

void StreamedRightRows::ReadUpTo(int row, int keepFrom)
{
    std::uint32_t* rows[kReadGroup];
    while (next_ <= row) {
        const int count = std::min({kReadGroup, height_ - next_, keepFrom + capacity_ - next_});
        if (count <= 0) throw std::logic_error("aligned rows asked for out of order");
        for (int i = 0; i < count; ++i) rows[i] = ring_.MutableRow((next_ + i) % capacity_);
        read_(rows, count);
        next_ += count;
    }
}

void StreamedRightRows::Row(int y, std::uint32_t* out)
{
    int first = 0, last = 0;
    warp_.SourceRows(y, first, last);
    ReadUpTo(last, first);
    table_.resize(static_cast<std::size_t>(last - first + 1));
    for (int r = first; r <= last; ++r) table_[static_cast<std::size_t>(r - first)] = ring_.Row(r % capacity_);
    warp_.Row(y, table_.data(), first, out);
}

void StreamedRightRows::ReadRest()
{
    if (next_ < height_) ReadUpTo(height_ - 1, height_ - capacity_);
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
