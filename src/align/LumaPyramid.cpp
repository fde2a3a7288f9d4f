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

namespace {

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

// Brightness times 256 of a pixel, in whole numbers.
inline std::uint32_t Luma256(std::uint32_t p)
{
    return 77 * ((p >> 16) & 0xFF) + 150 * ((p >> 8) & 0xFF) + 29 * (p & 0xFF);
}

// Averages of factor x factor pixels of the picture.
LumaPlane ShrinkPicture(const TBitmap& picture, int factor)
{
    LumaPlane plane;
    plane.width = picture.Width() / factor;
    plane.height = picture.Height() / factor;
    plane.values.resize(static_cast<std::size_t>(plane.width) * plane.height);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(plane.width));
    const float scale = 1.0f / (256.0f * factor * factor);
    for (int y = 0; y < plane.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < factor; ++dy) {
            const std::uint32_t* row = picture.Row(y * factor + dy);
            for (int x = 0; x < plane.width; ++x) {
                std::uint32_t sum = 0;
                for (int dx = 0; dx < factor; ++dx) sum += Luma256(row[x * factor + dx]);
                sums[static_cast<std::size_t>(x)] += sum;
            }
        }
        float* out = plane.values.data() + static_cast<std::size_t>(y) * plane.width;
        for (int x = 0; x < plane.width; ++x) out[x] = static_cast<float>(sums[static_cast<std::size_t>(x)]) * scale;
    }
    return plane;
}

}  // namespace

LumaPyramid::LumaPyramid(const TBitmap& picture, int first, int last) : first_(std::max(first, 1))
{
    const int factor = 1 << first_;
    if (picture.Width() < factor || picture.Height() < factor) return;
    levels_.push_back(ShrinkPicture(picture, factor));
    while (Last() < last && levels_.back().width >= 2 && levels_.back().height >= 2)
        levels_.push_back(HalveLevel(levels_.back()));
}

float SampleLuma(const TBitmap& picture, double x, double y)
{
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, picture.Width() - 2);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, picture.Height() - 2);
    const float fx = static_cast<float>(x - x0);
    const float fy = static_cast<float>(y - y0);
    const std::uint32_t* r0 = picture.Row(y0) + x0;
    const std::uint32_t* r1 = picture.Row(y0 + 1) + x0;
    const float top = Luma(r0[0]) + fx * (Luma(r0[1]) - Luma(r0[0]));
    const float bottom = Luma(r1[0]) + fx * (Luma(r1[1]) - Luma(r1[0]));
    return top + fy * (bottom - top);
}

}  // namespace zorvel::align
