// Writes a photo-like stereo pair as two binary PPM files for the comparison
// script: smooth gradients, overlapping shapes at several depths (each shifted
// sideways in the right view by its own disparity) and sensor-like noise, so
// that JPEG compresses it about as well as a photograph.
//
//   make_stereo_pair WIDTH HEIGHT SEED LEFT.ppm RIGHT.ppm

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Shape {
    bool round;
    double cx, cy, rx, ry;  // centre and half sizes, in pixels
    double r, g, b;         // base colour
    double shade;           // brightness change across the shape
    double disparity;       // sideways shift in the right view, in pixels
};

std::uint64_t state = 1;
double Uniform()
{
    // xorshift64*: fast and reproducible everywhere.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 2685821657736338717ull) >> 11) / 9007199254740992.0;
}

std::uint8_t Clamp(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

bool Inside(const Shape& s, double x, double y)
{
    const double u = (x - s.cx) / s.rx;
    const double v = (y - s.cy) / s.ry;
    return s.round ? u * u + v * v <= 1 : std::fabs(u) <= 1 && std::fabs(v) <= 1;
}

void Write(const char* path, int width, int height, const std::vector<Shape>& shapes, bool right)
{
    std::FILE* out = std::fopen(path, "wb");
    if (!out) {
        std::perror(path);
        std::exit(1);
    }
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    const double scale = std::max(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Sky-to-ground background: far away, so no disparity.
            const double t = static_cast<double>(y) / height;
            double r = 90 + 100 * t + 30 * std::sin(x / scale * 5);
            double g = 140 + 60 * t;
            double b = 220 - 120 * t + 20 * std::cos(y / scale * 7);
            for (const Shape& s : shapes) {
                const double sx = right ? x + s.disparity : x;
                if (!Inside(s, sx, y)) continue;
                const double light = 1 + s.shade * ((sx - s.cx) / s.rx + (y - s.cy) / s.ry) / 2;
                r = s.r * light;
                g = s.g * light;
                b = s.b * light;
            }
            const double noise = (Uniform() - 0.5) * 24;
            std::uint8_t* p = &row[static_cast<std::size_t>(x) * 3];
            p[0] = Clamp(r + noise);
            p[1] = Clamp(g + noise);
            p[2] = Clamp(b + noise);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    if (std::fclose(out) != 0) {
        std::perror(path);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT SEED LEFT.ppm RIGHT.ppm\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    state = std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
    if (width <= 0 || height <= 0) return 2;

    // Far shapes first: nearer ones are drawn over them and shift more.
    std::vector<Shape> shapes;
    const double size = std::min(width, height);
    for (int i = 0; i < 40; ++i) {
        const double depth = static_cast<double>(i) / 40;
        shapes.push_back(Shape{Uniform() < 0.5, Uniform() * width, Uniform() * height,
                               size * (0.03 + 0.12 * Uniform()), size * (0.03 + 0.12 * Uniform()),
                               40 + 200 * Uniform(), 40 + 200 * Uniform(), 40 + 200 * Uniform(),
                               0.6 * (Uniform() - 0.5), size * 0.02 * depth});
    }
    const std::uint64_t seed = state;
    Write(argv[4], width, height, shapes, false);
    state = seed + 1;  // the two views get different noise, as two exposures do
    Write(argv[5], width, height, shapes, true);
    return 0;
}
