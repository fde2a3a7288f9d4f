#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/JpegDecoder.h"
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

// The same in bytes: the finest level the fit looks at, as small as a
// whole picture's brightness can be held.
struct BytePlane {
    int width = 0;
    int height = 0;
    const std::uint8_t* values = nullptr;

    float At(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
    const std::uint8_t* Row(int y) const { return values + static_cast<std::size_t>(y) * width; }
    // Bilinear between the four nearest values; points outside take the border's.
    float Sample(double x, double y) const;
};

// A view's brightness at the level the fit starts from: plane pixel (i, j)
// averages the picture's pixels 2^level i ... 2^level (i + 1) - 1 across and
// the same down, so its centre lies at 2^level (i + 0.5) - 0.5. A JPEG may
// give it by scaled decoding (ReadJpegBrightness), with the size rounded up.
struct ViewBrightness {
    int width = 0;   // the picture's own size
    int height = 0;
    int level = 0;
    GrayPicture plane;

    BytePlane Plane() const { return BytePlane{plane.width, plane.height, plane.values.data()}; }
};

// The level the fit of a picture this large starts from: 0 (the picture)
// for one less than 2400 pixels wide, 1 (halves) up to 4800, 2 (quarters)
// beyond, 3 from 9600: a large photograph's finer detail adds time and
// little precision.
int FitLevel(int width, int height);

// A picture's brightness at a level from its rows, top first, so that a
// picture read a band at a time is never held whole.
class BrightnessBuilder {
public:
    BrightnessBuilder(int width, int height, int level);
    void AddRow(const std::uint32_t* row);
    ViewBrightness Take();

private:
    ViewBrightness view_;
    int nextRow_ = 0;
    std::vector<std::uint32_t> sums_;
};

ViewBrightness BrightnessOf(const TBitmap& picture, int level);

// Levels first, first + 1, ... of a picture's brightness, each half the size
// of the one before, made from a view's brightness (first is above its
// level; the levels between are not made).
class LumaPyramid {
public:
    // Builds levels first .. last (fewer when the picture is too small).
    LumaPyramid(const ViewBrightness& view, int first, int last);

    int First() const { return first_; }
    int Last() const { return first_ + static_cast<int>(levels_.size()) - 1; }
    const LumaPlane& Level(int k) const { return levels_[static_cast<std::size_t>(k - first_)]; }

private:
    int first_;
    std::vector<LumaPlane> levels_;
};

// A square of side x side values of a level factor times coarser than the
// plane, its top left value at (x0, y0) of that level: each the mean of
// factor x factor values of the plane. False when it does not lie inside.
bool LevelSquare(const BytePlane& plane, int factor, int x0, int y0, int side, LumaPlane& square);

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

}  // namespace zorvel::align
