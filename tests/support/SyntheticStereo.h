#pragma once

// Stereo pairs with known alignment errors for the alignment tests and
// benchmark: a textured scene with depth seen by the left view; the right
// view sees each point moved sideways by its depth disparity, and the whole
// of it turned, scaled and moved up or down, as a camera held a little
// askew would. Optional JPEG compression
// through libjpeg.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

#include "formats/JpegDecoder.h"
#include "platform/Bitmap.h"

namespace zorvel::testing {

struct StereoTruth {
    double dy = 0;           // right view's rows lower by this, at the centre
    double rotationDeg = 0;  // right view's content turned counterclockwise on screen
    double scale = 1;        // its size relative to the left
    double disparity = 0;    // nearest points are this fraction of the width to the left in the right view
    // Keystone: the right view's point (X, Y) from its centre, as the turn,
    // scale and offset put it, lies at (X, Y) / (1 + keystoneX X + keystoneY Y),
    // as with a camera turned towards the other (X) or tilted (Y).
    double keystoneX = 0;
    double keystoneY = 0;
    // Vertical mapping of the alignment: yRight = cyR + a u + b v + c.
    double A() const { return -scale * std::sin(rotationDeg * M_PI / 180); }
    double B() const { return scale * std::cos(rotationDeg * M_PI / 180); }
};

struct SceneStyle {
    bool lowTexture = false;  // smooth, faint shading with a few soft spots only
    double noise = 2.0;       // sensor noise, standard deviation in levels
    std::uint32_t seed = 1;
};

namespace detail {

inline std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8da6b343u ^ static_cast<std::uint32_t>(y) * 0xd8163841u ^
                      seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in -1..1 with features about `period` pixels large.
inline double ValueNoise(double x, double y, double period, std::uint32_t seed)
{
    x /= period;
    y /= period;
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](std::int32_t i, std::int32_t j) { return Hash(i, j, seed) * (2.0 / 4294967295.0) - 1; };
    const double top = v(ix, iy) + tx * (v(ix + 1, iy) - v(ix, iy));
    const double bottom = v(ix, iy + 1) + tx * (v(ix + 1, iy + 1) - v(ix, iy + 1));
    return top + ty * (bottom - top);
}

// The scene's colour at a point of the left view.
inline std::uint32_t SceneColor(double x, double y, const SceneStyle& style)
{
    double n = 0;
    if (style.lowTexture) {
        n = 25 * ValueNoise(x, y, 400, style.seed) + 8 * ValueNoise(x, y, 50, style.seed + 1) +
            3 * ValueNoise(x, y, 12, style.seed + 2);
    } else {
        double amplitude = 50;
        for (double period = 256; period >= 3; period /= 2, amplitude *= 0.78)
            n += amplitude * ValueNoise(x, y, period, style.seed + static_cast<std::uint32_t>(period));
    }
    const double tint = 30 * ValueNoise(x, y, 700, style.seed + 99);
    auto clamp = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return (clamp(128 + n + tint) << 16) | (clamp(118 + 0.9 * n) << 8) | clamp(100 + 0.7 * n - tint);
}

inline std::uint32_t AddNoise(std::uint32_t p, double sigma, std::uint32_t& state)
{
    if (sigma <= 0) return p;
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        // A sum of four uniforms: near enough to a normal distribution.
        double s = 0;
        for (int i = 0; i < 4; ++i) {
            state = state * 1664525u + 1013904223u;
            s += (state >> 8) * (1.0 / 16777216.0) - 0.5;
        }
        const double v = ((p >> shift) & 0xFF) + s * sigma * 1.732;
        out |= static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << shift;
    }
    return out;
}

}  // namespace detail

// A view's colour between its pixels (bilinear), for cutting photographs.
inline std::uint32_t BilinearViewPixel(const TBitmap& view, double x, double y)
{
    const int ix = std::clamp(static_cast<int>(std::floor(x)), 0, view.Width() - 2);
    const int iy = std::clamp(static_cast<int>(std::floor(y)), 0, view.Height() - 2);
    const double fx = std::clamp(x - ix, 0.0, 1.0), fy = std::clamp(y - iy, 0.0, 1.0);
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        auto at = [&](int px, int py) { return static_cast<double>((view.Row(py)[px] >> shift) & 0xFF); };
        const double top = at(ix, iy) + fx * (at(ix + 1, iy) - at(ix, iy));
        const double bottom = at(ix, iy + 1) + fx * (at(ix + 1, iy + 1) - at(ix, iy + 1));
        out |= static_cast<std::uint32_t>(std::lround(top + fy * (bottom - top))) << shift;
    }
    return out;
}

// The depth disparity of the scene point seen at (x, y) of the left view, in
// pixels: 0 for the farthest, -truth.disparity * width for the nearest.
inline double DepthDisparity(double x, double y, int width, int height, const StereoTruth& truth)
{
    const double nx = x / width, ny = y / height;
    // Ground coming nearer towards the bottom, and a round hill as near as
    // the nearest ground, well inside the picture.
    const double hx = nx - 0.35, hy = ny - 0.45;
    const double depth = std::max(ny * ny, std::exp(-(hx * hx + hy * hy) / 0.02));
    return -truth.disparity * width * depth;
}

// The left and right views, width x height each.
inline void MakeStereoPair(int width, int height, const StereoTruth& truth, const SceneStyle& style, TBitmap& left,
                           TBitmap& right)
{
    left.SetSize(width, height);
    right.SetSize(width, height);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double a = truth.A(), b = truth.B(), s2 = a * a + b * b;
    std::uint32_t noiseState = style.seed * 7919u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* l = left.MutableRow(y);
        std::uint32_t* r = right.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            l[x] = detail::AddNoise(detail::SceneColor(x, y, style), style.noise, noiseState);
            // The scene point seen here by the right view: the right camera
            // sees the left view's scene shifted sideways by the disparity,
            // then turned, scaled and moved as a whole. Inverted here, the
            // disparity taken where the point lies in the left view.
            double p = x - cx, q = y - cy;
            if (truth.keystoneX != 0 || truth.keystoneY != 0) {
                const double stretch = 1 - truth.keystoneX * p - truth.keystoneY * q;
                p /= stretch;
                q /= stretch;
            }
            q -= truth.dy;
            const double shiftedU = (b * p + a * q) / s2;
            const double v = (-a * p + b * q) / s2;
            double u = shiftedU;
            for (int i = 0; i < 4; ++i) u = shiftedU - DepthDisparity(u + cx, v + cy, width, height, truth);
            r[x] = detail::AddNoise(detail::SceneColor(u + cx, v + cy, style), style.noise, noiseState);
        }
    }
}

// The rms vertical disparity left over the picture when the right view is
// resampled by the found mapping (a, b, c) instead of the true one: for
// scene points on a grid, how far from their left row they land.
inline double ResidualDyRms(int width, int height, const StereoTruth& truth, double a, double b, double c)
{
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    double squares = 0;
    int n = 0;
    for (int gy = 1; gy < 40; ++gy)
        for (int gx = 1; gx < 40; ++gx) {
            const double u = (gx / 40.0 - 0.5) * width, v = (gy / 40.0 - 0.5) * height;
            const double d = DepthDisparity(u + cx, v + cy, width, height, truth);
            // Where the right view shows it.
            const double xr = truth.B() * (u + d) - truth.A() * v;
            const double yr = truth.A() * (u + d) + truth.B() * v + truth.dy;
            // The aligned view's pixel (u', v') reads the right view at
            // (b u' - a v', a u' + b v' + c); solve for the one reading (xr, yr).
            const double s2 = a * a + b * b;
            const double vAligned = (-a * xr + b * (yr - c)) / s2;
            squares += (vAligned - v) * (vAligned - v);
            ++n;
        }
    return std::sqrt(squares / n);
}

// Where the right view shows the scene point seen at (u, v) of the left
// view (from the centres), and the left row (from the centre) that an
// alignment's toRight map (Alignment::toRight) gives that right point: the
// map undone. Its difference from v is what the alignment leaves.
inline double AlignedRow(int width, int height, const StereoTruth& truth, const double (&toRight)[9], double u,
                         double v)
{
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double d = DepthDisparity(u + cx, v + cy, width, height, truth);
    double xr = truth.B() * (u + d) - truth.A() * v;
    double yr = truth.A() * (u + d) + truth.B() * v + truth.dy;
    const double divisor = 1 + truth.keystoneX * xr + truth.keystoneY * yr;
    xr /= divisor;
    yr /= divisor;
    // toRight (u', v') = (xr, yr): by the inverse's second and third rows.
    const double* m = toRight;
    const double r1x = m[5] * m[6] - m[3] * m[8], r1y = m[0] * m[8] - m[2] * m[6], r1w = m[2] * m[3] - m[0] * m[5];
    const double r2x = m[3] * m[7] - m[4] * m[6], r2y = m[1] * m[6] - m[0] * m[7], r2w = m[0] * m[4] - m[1] * m[3];
    return (r1x * xr + r1y * yr + r1w) / (r2x * xr + r2y * yr + r2w);
}

// The rms of AlignedRow - v over a grid of the picture.
inline double ResidualDyRmsOfMap(int width, int height, const StereoTruth& truth, const double (&toRight)[9])
{
    double squares = 0;
    int n = 0;
    for (int gy = 1; gy < 40; ++gy)
        for (int gx = 1; gx < 40; ++gx) {
            const double u = (gx / 40.0 - 0.5) * width, v = (gy / 40.0 - 0.5) * height;
            const double rest = AlignedRow(width, height, truth, toRight, u, v) - v;
            squares += rest * rest;
            ++n;
        }
    return std::sqrt(squares / n);
}

// A JPEG of the picture (libjpeg, 4:2:0) and the picture decoded back.
inline std::vector<std::uint8_t> EncodeJpeg(const TBitmap& picture, int quality)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.Width());
    info.image_height = static_cast<JDIMENSION>(picture.Height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.Width()) * 3);
    while (info.next_scanline < info.image_height) {
        const std::uint32_t* source = picture.Row(static_cast<int>(info.next_scanline));
        for (int x = 0; x < picture.Width(); ++x) {
            row[3 * x] = static_cast<unsigned char>(source[x] >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(source[x] >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(source[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

inline TBitmap ThroughJpeg(const TBitmap& picture, int quality = 90)
{
    const std::vector<std::uint8_t> bytes = EncodeJpeg(picture, quality);
    return DecodeJpeg(bytes.data(), bytes.size());
}

}  // namespace zorvel::testing
