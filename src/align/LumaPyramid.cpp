#include "align/LumaPyramid.h"

#include <algorithm>
#include <cmath>

namespace zorvel::align {

float LumaPlane::Sample(float x, float y) const
{
    const int x0 = std::min(static_cast<int>(x), width - 2);
    const int y0 = std::min(static_cast<int>(y), height - 2);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const float* r0 = Row(y0) + x0;
    const float* r1 = r0 + width;
    const float top = r0[0] + fx * (r0[1] - r0[0]);
    const float bottom = r1[0] + fx * (r1[1] - r1[0]);
    return top + fy * (bottom - top);
}

float BytePlane::Sample(double x, double y) const
{
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, width - 2);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, height - 2);
    const float fx = static_cast<float>(std::clamp(x - x0, 0.0, 1.0));
    const float fy = static_cast<float>(std::clamp(y - y0, 0.0, 1.0));
    const std::uint8_t* r0 = Row(y0) + x0;
    const std::uint8_t* r1 = r0 + width;
    const float top = r0[0] + fx * (r0[1] - r0[0]);
    const float bottom = r1[0] + fx * (r1[1] - r1[0]);
    return top + fy * (bottom - top);
}

namespace {

// Brightness times 256 of a pixel, in whole numbers.
inline std::uint32_t Luma256(std::uint32_t p)
{
    return 77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF);
}

LumaPlane HalveLevel(const LumaPlane& source)
{
    LumaPlane half;
    half.width = source.width / 2;
    half.height = source.height / 2;
    half.values.resize(static_cast<std::size_t>(half.width) * half.height);
    for (int y = 0; y < half.height; ++y) {
        const float* r0 = source.Row(2 * y);
        const float* r1 = source.Row(2 * y + 1);
        float* out = half.values.data() + static_cast<std::size_t>(y) * half.width;
        for (int x = 0; x < half.width; ++x)
            out[x] = 0.25f * (r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]);
    }
    return half;
}

LumaPlane ShrinkBytes(const BytePlane& source, int factor)
{
    LumaPlane plane;
    plane.width = source.width / factor;
    plane.height = source.height / factor;
    plane.values.resize(static_cast<std::size_t>(plane.width) * plane.height);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(plane.width));
    const float scale = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < plane.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy) {
            const std::uint8_t* row = source.Row(y * factor + dy);
            for (int x = 0; x < plane.width; ++x) {
                std::uint32_t sum = 0;
                for (int dx = 0; dx < factor; ++dx) sum += row[x * factor + dx];
                sums[static_cast<std::size_t>(x)] += sum;
            }
        }
        float* out = plane.values.data() + static_cast<std::size_t>(y) * plane.width;
        for (int x = 0; x < plane.width; ++x) out[x] = static_cast<float>(sums[static_cast<std::size_t>(x)]) * scale;
    }
    return plane;
}

}  // namespace

bool LevelSquare(const BytePlane& plane, int factor, int x0, int y0, int side, LumaPlane& square)
{
    if (x0 < 0 || y0 < 0 || (x0 + side) * factor > plane.width || (y0 + side) * factor > plane.height) return false;
    square.width = square.height = side;
    square.values.resize(static_cast<std::size_t>(side) * side);
    const float scale = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint32_t sum = 0;
            for (int dy = 0; dy < factor; ++dy) {
                const std::uint8_t* row = plane.Row((y0 + y) * factor + dy) + (x0 + x) * factor;
                for (int dx = 0; dx < factor; ++dx) sum += row[dx];
            }
            square.values[static_cast<std::size_t>(y) * side + x] = static_cast<float>(sum) * scale;
        }
    return true;
}

int FitLevel(int width, int height)
{
    // The finest level at least kFitWidth wide: halves from 2400 pixels on,
    // quarters from 4800 (the views scaled as a feature matcher scales them
    // for its search); JPEG's scaled decoding reaches an eighth.
    constexpr int kFitWidth = 1200, kFitHeight = 300, kMaxLevel = 3;
    int level = 0;
    while (level < kMaxLevel && (width >> (level + 1)) >= kFitWidth && (height >> (level + 1)) >= kFitHeight) ++level;
    return level;
}

BrightnessBuilder::BrightnessBuilder(int width, int height, int level)
{
    view_.width = width;
    view_.height = height;
    view_.level = level;
    view_.plane.width = width >> level;
    view_.plane.height = height >> level;
    view_.plane.values.resize(static_cast<std::size_t>(view_.plane.width) * view_.plane.height);
    if (level > 0) sums_.assign(static_cast<std::size_t>(view_.plane.width), 0u);
}

void BrightnessBuilder::AddRow(const std::uint32_t* row)
{
    const int y = nextRow_++;
    const int w = view_.plane.width;
    if (view_.level == 0) {
        std::uint8_t* out = view_.plane.values.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = static_cast<std::uint8_t>((Luma256(row[x]) + 128) >> 8);
        return;
    }
    // Squares of factor x factor pixels summed, then written rounded.
    const int factor = 1 << view_.level;
    if (y / factor >= view_.plane.height) return;
    for (int x = 0; x < w; ++x) {
        std::uint32_t sum = 0;
        for (int k = 0; k < factor; ++k) sum += Luma256(row[factor * x + k]);
        sums_[static_cast<std::size_t>(x)] += sum;
    }
    if (y % factor != factor - 1) return;
    const int shift = 8 + 2 * view_.level;
    std::uint8_t* out = view_.plane.values.data() + static_cast<std::size_t>(y / factor) * w;
    for (int x = 0; x < w; ++x) {
        out[x] = static_cast<std::uint8_t>((sums_[static_cast<std::size_t>(x)] + (1u << (shift - 1))) >> shift);
        sums_[static_cast<std::size_t>(x)] = 0;
    }
}

ViewBrightness BrightnessBuilder::Take() { return std::move(view_); }

ViewBrightness BrightnessOf(const TBitmap& picture, int level)
{
    BrightnessBuilder builder(picture.Width(), picture.Height(), level);
    for (int y = 0; y < picture.Height(); ++y) builder.AddRow(picture.Row(y));
    return builder.Take();
}

LumaPyramid::LumaPyramid(const ViewBrightness& view, int first, int last) : first_(std::max(first, view.level + 1))
{
    const BytePlane base = view.Plane();
    const int factor = 1 << (first_ - view.level);
    if (base.width < factor || base.height < factor) return;
    levels_.push_back(ShrinkBytes(base, factor));
    while (Last() < last && levels_.back().width >= 2 && levels_.back().height >= 2)
        levels_.push_back(HalveLevel(levels_.back()));
}

}  // namespace zorvel::align
