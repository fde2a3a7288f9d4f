#pragma once

#include <cstddef>
#include <vector>

#include "platform/Bitmap.h"

namespace zorvel::align {

// The brightness of a pixel, 0..255 (Rec. 601 weights).
inline float Luma(std::uint32_t pixel)
{
    return (77.0f * ((pixel >> 16) & 0xFF) + 150.0f * ((pixel >> 8) & 0xFF) + 29.0f * (pixel & 0xFF)) *
           (1.0f / 256.0f);
}

// One level of brightness values, row by row.
struct LumaPlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    const float* Row(int y) const { return values.data() + static_cast<std::size_t>(y) * width; }
    // Bilinear between the four nearest values; the point must lie inside.
    float Sample(float x, float y) const;
};

// Levels first, first + 1, ... of a picture's brightness, each half the size
// of the one before: level k is the average of 2^k x 2^k picture pixels.
// The picture itself, level 0, is read from the bitmap where needed, and the
// levels below `first` are not made, so a large photograph is not copied
// whole again. A pixel (i, j) of level k covers the picture's pixels from
// 2^k i to 2^k (i + 1) - 1: its centre lies at 2^k (i + 0.5) - 0.5.
class LumaPyramid {
public:
    // Builds levels first .. last (fewer when the picture is too small).
    LumaPyramid(const TBitmap& picture, int first, int last);

    int First() const { return first_; }
    int Last() const { return first_ + static_cast<int>(levels_.size()) - 1; }
    const LumaPlane& Level(int k) const { return levels_[static_cast<std::size_t>(k - first_)]; }

private:
    int first_;
    std::vector<LumaPlane> levels_;
};

// Level coordinates to picture coordinates and back.
inline double ToPicture(double levelCoordinate, int level)
{
    const double f = static_cast<double>(1 << level);
    return (levelCoordinate + 0.5) * f - 0.5;
}
inline double ToLevel(double pictureCoordinate, int level)
{
    const double f = static_cast<double>(1 << level);
    return (pictureCoordinate + 0.5) / f - 0.5;
}

// Brightness of the picture itself, bilinear at (x, y); the point must lie
// inside the picture.
float SampleLuma(const TBitmap& picture, double x, double y);

}  // namespace zorvel::align
