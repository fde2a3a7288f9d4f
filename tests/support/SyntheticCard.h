#pragma once

// Scans of stereograph cards for the card tests: two photographs of one
// scene side by side on a coloured, textured mount with a printed border
// line, their tops rounded, a gutter between them, the card turned a little
// on a lighter scanner background, with scanner noise.

#include <array>
#include <cmath>

#include "support/SyntheticStereo.h"

namespace zorvel::testing {

struct CardLayout {
    int scanWidth = 1600;
    int scanHeight = 820;
    double tiltDeg = 0;                  // counterclockwise on screen
    std::uint32_t mount = 0xC8B48C;      // buff
    std::uint32_t background = 0xECECE6;
    int leftWidth = 620, leftHeight = 600;
    int rightWidth = 600, rightHeight = 610;
    int gutter = 60;
    StereoTruth truth;  // between the two photographs' scene
    double noise = 3;
    std::uint32_t seed = 5;
};

struct CardCorner {
    double x, y;
};

struct SyntheticCardScan {
    TBitmap scan;
    std::array<CardCorner, 4> left, right;  // top left, top right, bottom right, bottom left
};

inline SyntheticCardScan MakeCardScan(const CardLayout& layout)
{
    // One stereo pair, a little larger than either photograph; each
    // photograph is cut from its view, the right one a little lower.
    const int pairWidth = std::max(layout.leftWidth, layout.rightWidth) + 60;
    const int pairHeight = std::max(layout.leftHeight, layout.rightHeight) + 60;
    SceneStyle style;
    style.seed = layout.seed;
    style.noise = 0;
    TBitmap leftView, rightView;
    MakeStereoPair(pairWidth, pairHeight, layout.truth, style, leftView, rightView);

    // The card: photographs centred side by side, the gutter between them.
    const double cardWidth = layout.scanWidth * 0.94, cardHeight = layout.scanHeight * 0.92;
    const double scx = (layout.scanWidth - 1) / 2.0, scy = (layout.scanHeight - 1) / 2.0;
    struct Photo {
        double x0, y0, w, h;  // card coordinates from its centre
        const TBitmap* view;
        double viewX, viewY;
    };
    const Photo photos[2] = {
        {-layout.gutter / 2.0 - layout.leftWidth, -layout.leftHeight / 2.0 + 8, double(layout.leftWidth),
         double(layout.leftHeight), &leftView, 30, 30},
        {layout.gutter / 2.0, -layout.rightHeight / 2.0 + 8, double(layout.rightWidth), double(layout.rightHeight),
         &rightView, 25, 36},
    };
    const double t = layout.tiltDeg * M_PI / 180, c = std::cos(t), s = std::sin(t);
    SyntheticCardScan result;
    // Card point (X, Y) lies on the scan at centre + (X c + Y s, -X s + Y c).
    auto toScan = [&](double X, double Y) { return CardCorner{scx + X * c + Y * s, scy - X * s + Y * c}; };
    for (int i = 0; i < 2; ++i) {
        const Photo& p = photos[i];
        // Photo pixels run from x0 - 0.5 to x0 + w - 0.5: those are its edges.
        std::array<CardCorner, 4>& corners = i == 0 ? result.left : result.right;
        corners = {toScan(p.x0 - 0.5, p.y0 - 0.5), toScan(p.x0 + p.w - 0.5, p.y0 - 0.5),
                   toScan(p.x0 + p.w - 0.5, p.y0 + p.h - 0.5), toScan(p.x0 - 0.5, p.y0 + p.h - 0.5)};
    }
    const double borderInset = 0.04 * cardHeight;
    std::uint32_t noiseState = layout.seed * 31u + 7;
    result.scan.SetSize(layout.scanWidth, layout.scanHeight);
    for (int y = 0; y < layout.scanHeight; ++y) {
        std::uint32_t* row = result.scan.MutableRow(y);
        for (int x = 0; x < layout.scanWidth; ++x) {
            const double dx = x - scx, dy = y - scy;
            const double X = dx * c - dy * s, Y = dx * s + dy * c;
            std::uint32_t pixel = layout.background;
            if (std::fabs(X) <= cardWidth / 2 && std::fabs(Y) <= cardHeight / 2) {
                // Mount: its colour, paper texture, a printed border line.
                const double grain = 6 * detail::ValueNoise(X, Y, 3, 77) + 5 * detail::ValueNoise(X, Y, 40, 78);
                const double edge = std::min(cardWidth / 2 - std::fabs(X), cardHeight / 2 - std::fabs(Y));
                const double ink = std::fabs(edge - borderInset) < 1.5 ? -90 : 0;
                std::uint32_t out = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const double v = ((layout.mount >> shift) & 0xFF) + grain + ink;
                    out |= static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)) << shift;
                }
                pixel = out;
                for (const Photo& p : photos) {
                    const double px = X - p.x0 + 0.5, py = Y - p.y0 + 0.5;  // from the photograph's edge
                    if (px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
                    // Rounded top corners.
                    const double radius = 0.08 * p.w;
                    const double rx = px < radius ? radius - px : (px > p.w - radius ? px - (p.w - radius) : 0);
                    const double ry = py < radius ? radius - py : 0;
                    if (rx * rx + ry * ry > radius * radius) continue;
                    pixel = BilinearViewPixel(*p.view, p.viewX + px - 0.5, p.viewY + py - 0.5);
                }
            }
            row[x] = detail::AddNoise(pixel, layout.noise, noiseState);
        }
    }
    return result;
}

}  // namespace zorvel::testing
