#include "align/Card.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "align/Resample.h"

namespace zorvel::align {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The scan is looked at about this wide.
constexpr int kWorkingWidth = 1000;
// The tilts tried, degrees either way, and their step.
constexpr double kMaxTilt = 3.0;
constexpr double kTiltStep = 0.05;
// What is cut off each side of a photograph: its edge and any border.
constexpr double kInset = 0.015;

// The scan in small: each pixel the average of factor x factor scan pixels.
struct Small {
    int width = 0, height = 0, factor = 1;
    std::vector<float> r, g, b;
};

Small Shrink(const TBitmap& scan)
{
    Small s;
    s.factor = std::max(1, scan.Width() / kWorkingWidth);
    s.width = scan.Width() / s.factor;
    s.height = scan.Height() / s.factor;
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    s.r.assign(n, 0);
    s.g.assign(n, 0);
    s.b.assign(n, 0);
    const float weight = 1.0f / (s.factor * s.factor);
    for (int y = 0; y < s.height * s.factor; ++y) {
        const std::uint32_t* row = scan.Row(y);
        const std::size_t out = static_cast<std::size_t>(y / s.factor) * s.width;
        for (int x = 0; x < s.width * s.factor; ++x) {
            const std::size_t i = out + x / s.factor;
            s.r[i] += ((row[x] >> 16) & 0xFF) * weight;
            s.g[i] += ((row[x] >> 8) & 0xFF) * weight;
            s.b[i] += (row[x] & 0xFF) * weight;
        }
    }
    return s;
}

float Median(std::vector<float> values)
{
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// A 5 x 5 average, the border averaging what it has.
std::vector<float> Blur5(const std::vector<float>& values, int width, int height)
{
    std::vector<float> across(values.size()), out(values.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            int count = 0;
            for (int dx = std::max(-2, -x); dx <= std::min(2, width - 1 - x); ++dx, ++count)
                sum += values[static_cast<std::size_t>(y) * width + x + dx];
            across[static_cast<std::size_t>(y) * width + x] = sum / count;
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            int count = 0;
            for (int dy = std::max(-2, -y); dy <= std::min(2, height - 1 - y); ++dy, ++count)
                sum += across[static_cast<std::size_t>(y + dy) * width + x];
            out[static_cast<std::size_t>(y) * width + x] = sum / count;
        }
    return out;
}

// Where the small scan is photograph: it differs from the mount in colour
// or is busier than the mount (a sepia print on a buff mount differs mostly
// in texture). The mount's colour and busyness are the medians over a band
// from 5 % to 9 % inside the scan's border.
std::vector<std::uint8_t> PhotoMask(const Small& s)
{
    const int x0 = s.width * 5 / 100, x1 = s.width * 9 / 100;
    const int y0 = s.height * 5 / 100, y1 = s.height * 9 / 100;
    std::vector<std::size_t> band;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int dx = std::min(x, s.width - 1 - x), dy = std::min(y, s.height - 1 - y);
            if ((dx < x1 || dy < y1) && dx >= x0 && dy >= y0)
                band.push_back(static_cast<std::size_t>(y) * s.width + x);
        }
    auto bandMedian = [&](const std::vector<float>& values) {
        std::vector<float> picked;
        picked.reserve(band.size());
        for (std::size_t i : band) picked.push_back(values[i]);
        return Median(picked);
    };
    const float mr = bandMedian(s.r), mg = bandMedian(s.g), mb = bandMedian(s.b);
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    std::vector<float> distance(n), luma(n), lumaSquares(n);
    for (std::size_t i = 0; i < n; ++i) {
        distance[i] = std::sqrt((s.r[i] - mr) * (s.r[i] - mr) + (s.g[i] - mg) * (s.g[i] - mg) +
                                (s.b[i] - mb) * (s.b[i] - mb));
        luma[i] = 0.3f * s.r[i] + 0.59f * s.g[i] + 0.11f * s.b[i];
        lumaSquares[i] = luma[i] * luma[i];
    }
    const std::vector<float> mean = Blur5(luma, s.width, s.height);
    const std::vector<float> meanSquares = Blur5(lumaSquares, s.width, s.height);
    std::vector<float> busy(n);
    for (std::size_t i = 0; i < n; ++i) busy[i] = std::sqrt(std::max(0.0f, meanSquares[i] - mean[i] * mean[i]));
    const float colourLimit = std::max(25.0f, 4 * bandMedian(distance));
    const float busyLimit = std::max(6.0f, 3 * bandMedian(busy));
    std::vector<float> score(n);
    for (std::size_t i = 0; i < n; ++i) score[i] = std::max(distance[i] / colourLimit, busy[i] / busyLimit);
    const std::vector<float> blurred = Blur5(score, s.width, s.height);
    std::vector<std::uint8_t> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = blurred[i] > 1;
    // What touches the scan's border is the scanner's background around
    // the card, not a photograph: clear it (a flood from the border).
    std::vector<std::size_t> stack;
    auto push = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y) * s.width + x;
        if (mask[i]) {
            mask[i] = 0;
            stack.push_back(i);
        }
    };
    for (int x = 0; x < s.width; ++x) {
        push(x, 0);
        push(x, s.height - 1);
    }
    for (int y = 0; y < s.height; ++y) {
        push(0, y);
        push(s.width - 1, y);
    }
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        const int x = static_cast<int>(i % s.width), y = static_cast<int>(i / s.width);
        if (x > 0) push(x - 1, y);
        if (x < s.width - 1) push(x + 1, y);
        if (y > 0) push(x, y - 1);
        if (y < s.height - 1) push(x, y + 1);
    }
    return mask;
}

// The photograph pixels' coordinates from the small scan's centre.
struct MaskPoints {
    std::vector<float> x, y;
};

// Counts of mask points along the turned axes: columns and rows of the card
// turned back by the tilt, one bin a small pixel, bin `offset` at the centre.
void Profiles(const MaskPoints& points, double tilt, int offset, std::vector<int>& columns, std::vector<int>& rows)
{
    const float c = static_cast<float>(std::cos(tilt)), s = static_cast<float>(std::sin(tilt));
    std::fill(columns.begin(), columns.end(), 0);
    std::fill(rows.begin(), rows.end(), 0);
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const int column = static_cast<int>(std::lround(points.x[i] * c - points.y[i] * s)) + offset;
        const int row = static_cast<int>(std::lround(points.x[i] * s + points.y[i] * c)) + offset;
        ++columns[static_cast<std::size_t>(column)];
        ++rows[static_cast<std::size_t>(row)];
    }
}

double Sharpness(const std::vector<int>& profile)
{
    double sum = 0;
    for (std::size_t i = 1; i < profile.size(); ++i) {
        const double d = profile[i] - profile[i - 1];
        sum += d * d;
    }
    return sum;
}

struct Run {
    int from = 0, to = -1;  // bins, inclusive
    int Length() const { return to - from + 1; }
};

std::vector<Run> Runs(const std::vector<int>& profile, double threshold)
{
    std::vector<Run> runs;
    for (int i = 0; i < static_cast<int>(profile.size()); ++i) {
        if (profile[static_cast<std::size_t>(i)] <= threshold) continue;
        if (runs.empty() || runs.back().to != i - 1) runs.push_back(Run{i, i});
        runs.back().to = i;
    }
    return runs;
}

Run Longest(const std::vector<Run>& runs)
{
    Run best;
    for (const Run& r : runs)
        if (r.Length() > best.Length()) best = r;
    return best;
}

}  // namespace

CardPhotographs FindCardPhotographs(const TBitmap& scan)
{
    if (scan.Width() < 200 || scan.Height() < 100) throw PlatformError("The scan is too small for a stereograph card");
    const Small s = Shrink(scan);
    const std::vector<std::uint8_t> mask = PhotoMask(s);
    const double cx = (s.width - 1) / 2.0, cy = (s.height - 1) / 2.0;
    MaskPoints points;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (mask[static_cast<std::size_t>(y) * s.width + x]) {
                points.x.push_back(static_cast<float>(x - cx));
                points.y.push_back(static_cast<float>(y - cy));
            }
    const int offset = static_cast<int>(std::hypot(s.width, s.height) / 2) + 2;
    std::vector<int> columns(static_cast<std::size_t>(2 * offset + 1)), rows(columns.size());

    // The tilt that makes the photographs' sides and the card's edges sharpest.
    const int steps = static_cast<int>(std::lround(kMaxTilt / kTiltStep));
    std::vector<double> sharpness;
    for (int i = -steps; i <= steps; ++i) {
        Profiles(points, i * kTiltStep * kPi / 180, offset, columns, rows);
        sharpness.push_back(Sharpness(columns) + Sharpness(rows));
    }
    const auto best = static_cast<int>(std::max_element(sharpness.begin(), sharpness.end()) - sharpness.begin());
    double tiltDegrees = (best - steps) * kTiltStep;
    if (best > 0 && best < static_cast<int>(sharpness.size()) - 1) {
        const double before = sharpness[static_cast<std::size_t>(best - 1)];
        const double at = sharpness[static_cast<std::size_t>(best)];
        const double after = sharpness[static_cast<std::size_t>(best + 1)];
        const double curve = before - 2 * at + after;
        if (curve < 0) tiltDegrees += std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) * kTiltStep;
    }
    const double tilt = tiltDegrees * kPi / 180;
    Profiles(points, tilt, offset, columns, rows);

    // Two wide runs of columns, then each one's rows, then its columns again
    // within those rows (the photographs may differ in height).
    const int maxColumn = *std::max_element(columns.begin(), columns.end());
    std::vector<Run> wide;
    for (const Run& r : Runs(columns, 0.3 * maxColumn))
        if (r.Length() >= s.width / 10) wide.push_back(r);
    std::sort(wide.begin(), wide.end(), [](const Run& a, const Run& b) { return a.Length() > b.Length(); });
    if (wide.size() < 2) throw PlatformError("No two photographs found on the card");
    wide.resize(2);
    std::sort(wide.begin(), wide.end(), [](const Run& a, const Run& b) { return a.from < b.from; });

    const float c = static_cast<float>(std::cos(tilt)), sn = static_cast<float>(std::sin(tilt));
    CardPhotographs result;
    result.tiltDegrees = tiltDegrees;
    for (int side = 0; side < 2; ++side) {
        Run across = wide[static_cast<std::size_t>(side)];
        Run down;
        for (int round = 0; round < 2; ++round) {
            std::vector<int> rowCounts(rows.size(), 0), columnCounts(columns.size(), 0);
            for (std::size_t i = 0; i < points.x.size(); ++i) {
                const int column = static_cast<int>(std::lround(points.x[i] * c - points.y[i] * sn)) + offset;
                const int row = static_cast<int>(std::lround(points.x[i] * sn + points.y[i] * c)) + offset;
                if (column >= across.from && column <= across.to) ++rowCounts[static_cast<std::size_t>(row)];
                if (round > 0 && row >= down.from && row <= down.to) ++columnCounts[static_cast<std::size_t>(column)];
            }
            if (round > 0) {
                const Run middle = across;
                across = Run{};
                for (const Run& r : Runs(columnCounts, 0.5 * down.Length()))
                    if (r.to >= (middle.from + middle.to) / 2 && r.from <= (middle.from + middle.to) / 2) across = r;
                if (across.Length() < s.width / 10) throw PlatformError("No two photographs found on the card");
            }
            down = Longest(Runs(rowCounts, 0.5 * across.Length()));
            if (down.Length() < s.height / 10) throw PlatformError("No two photographs found on the card");
        }
        // Bin edges to scan pixels: turn back, then undo the shrinking.
        const double left = across.from - offset - 0.5, right = across.to - offset + 0.5;
        const double top = down.from - offset - 0.5, bottom = down.to - offset + 0.5;
        auto toScan = [&](double u, double v) {
            const double x = u * c + v * sn + cx, y = -u * sn + v * c + cy;
            return Corner{(x + 0.5) * s.factor - 0.5, (y + 0.5) * s.factor - 0.5};
        };
        PhotoCorners corners = {toScan(left, top), toScan(right, top), toScan(right, bottom), toScan(left, bottom)};
        (side == 0 ? result.left : result.right) = corners;

        // Cut out upright, without the edges.
        const double f = s.factor;
        const double w = (right - left) * f, h = (bottom - top) * f;
        const int outW = static_cast<int>(w * (1 - 2 * kInset)), outH = static_cast<int>(h * (1 - 2 * kInset));
        const Corner origin = toScan(left + (right - left) * kInset, top + (bottom - top) * kInset);
        TBitmap& picture = side == 0 ? result.leftPicture : result.rightPicture;
        picture.SetSizeForOverwrite(outW, outH);
        for (int y = 0; y < outH; ++y) {
            std::uint32_t* out = picture.MutableRow(y);
            for (int x = 0; x < outW; ++x)
                out[x] = BilinearPixel(scan, origin.x + x * c + y * sn, origin.y - x * sn + y * c);
        }
    }
    return result;
}

}  // namespace zorvel::align
