#pragma once

// How well a cut found on a card scan fits the photograph it was cut from:
// the share of the cut outside the photograph and the share of the
// photograph's largest mount-free rectangle that the cut covers. The
// photograph is a rectangle (any turn, given by its four corners: top left,
// top right, bottom right, bottom left, at its outer edges) whose two top
// corners may be rounded or arched (an ellipse's quarter, radii rx across
// and ry down, in scan pixels).

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvel::testing {

struct CardPoint {
    double x, y;
};

struct CardPrint {
    std::array<CardPoint, 4> corners;
    double rx = 0, ry = 0;
};

struct CutFit {
    double outside = 1;   // share of the cut's area outside the print
    double coverage = 0;  // share of the largest mount-free rectangle inside the cut
};

inline CutFit MeasureCut(const std::array<CardPoint, 4>& cut, const CardPrint& print)
{
    // The print's own frame: u along its top, v down its side.
    const CardPoint o = print.corners[0];
    const double w = std::hypot(print.corners[1].x - o.x, print.corners[1].y - o.y);
    const double h = std::hypot(print.corners[3].x - o.x, print.corners[3].y - o.y);
    const CardPoint eu{(print.corners[1].x - o.x) / w, (print.corners[1].y - o.y) / w};
    const CardPoint ev{(print.corners[3].x - o.x) / h, (print.corners[3].y - o.y) / h};
    const double rx = print.rx, ry = print.ry;
    auto inPrint = [&](double u, double v) {
        if (u < 0 || v < 0 || u > w || v > h) return false;
        if (rx > 0 && ry > 0 && v < ry && (u < rx || u > w - rx)) {
            const double cu = u < rx ? rx : w - rx;
            if (std::pow((u - cu) / rx, 2) + std::pow((v - ry) / ry, 2) > 1) return false;
        }
        return true;
    };
    // The largest rectangle: cut in by `in` from each side, below the corners there.
    double best = -1, in = 0, top = 0;
    for (int i = 0; i <= 400; ++i) {
        const double d = rx > 0 && ry > 0 ? rx * i / 400 : 0;
        const double t = rx > 0 && ry > 0 ? ry - ry * std::sqrt(std::max(0.0, 1 - std::pow((rx - d) / rx, 2))) : 0;
        const double area = (w - 2 * d) * (h - t);
        if (area > best) best = area, in = d, top = t;
    }
    // Points on a grid over the cut.
    double minX = cut[0].x, maxX = cut[0].x, minY = cut[0].y, maxY = cut[0].y;
    for (const CardPoint& p : cut) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    auto inCut = [&](double x, double y) {
        int sign = 0;
        for (int i = 0; i < 4; ++i) {
            const CardPoint a = cut[static_cast<std::size_t>(i)], b = cut[static_cast<std::size_t>((i + 1) % 4)];
            const double c = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            if (c == 0) continue;
            if (sign == 0) sign = c > 0 ? 1 : -1;
            else if ((c > 0) != (sign > 0)) return false;
        }
        return true;
    };
    const double step = std::max(0.25, (maxX - minX) / 300);
    long inside = 0, outside = 0, covered = 0;
    for (double y = minY + step / 2; y < maxY; y += step)
        for (double x = minX + step / 2; x < maxX; x += step) {
            if (!inCut(x, y)) continue;
            const double u = (x - o.x) * eu.x + (y - o.y) * eu.y, v = (x - o.x) * ev.x + (y - o.y) * ev.y;
            if (inPrint(u, v)) ++inside;
            else ++outside;
            if (u >= in && u <= w - in && v >= top && v <= h) ++covered;
        }
    CutFit fit;
    if (inside + outside > 0) fit.outside = double(outside) / double(inside + outside);
    fit.coverage = covered * step * step / best;
    return fit;
}

}  // namespace zorvel::testing
