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

LumaPlane HalvePicture(const TBitmap& picture)
{
    LumaPlane half;
    half.width = picture.Width() / 2;
    half.height = picture.Height() / 2;
    half.values.resize(static_cast<std::size_t>(half.width) * half.height);
    for (int y = 0; y < half.height; ++y) {
        const std::uint32_t* r0 = picture.Row(2 * y);
        const std::uint32_t* r1 = picture.Row(2 * y + 1);
        float* out = half.values.data() + static_cast<std::size_t>(y) * half.width;
        for (int x = 0; x < half.width; ++x)
            out[x] = 0.25f * (Luma(r0[2 * x]) + Luma(r0[2 * x + 1]) + Luma(r1[2 * x]) + Luma(r1[2 * x + 1]));
    }
    return half;
}

}  // namespace

LumaPyramid::LumaPyramid(const TBitmap& picture, int levels)
{
    if (picture.Width() < 2 || picture.Height() < 2) return;
    levels_.push_back(HalvePicture(picture));
    while (Levels() < levels && levels_.back().width >= 2 && levels_.back().height >= 2)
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
