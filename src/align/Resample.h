#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Bitmap.h"

namespace zorvel::align {

// Two pixels mixed, q weighing wq / 256: red and blue side by side in one word.
inline std::uint32_t MixPixels(std::uint32_t p, std::uint32_t q, std::uint32_t wq)
{
    const std::uint32_t wp = 256 - wq;
    const std::uint32_t rb = ((p & 0xFF00FFu) * wp + (q & 0xFF00FFu) * wq + 0x800080u) >> 8;
    const std::uint32_t g = ((p & 0x00FF00u) * wp + (q & 0x00FF00u) * wq + 0x008000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

// The picture at (x, y) between its four nearest pixels; points outside take
// the nearest border pixels. The picture is at least 2 x 2.
inline std::uint32_t BilinearPixel(const TBitmap& picture, double x, double y)
{
    const int ix = std::clamp(static_cast<int>(x), 0, picture.Width() - 2);
    const int iy = std::clamp(static_cast<int>(y), 0, picture.Height() - 2);
    const auto wx = static_cast<std::uint32_t>(std::clamp(x - ix, 0.0, 1.0) * 256 + 0.5);
    const auto wy = static_cast<std::uint32_t>(std::clamp(y - iy, 0.0, 1.0) * 256 + 0.5);
    const std::uint32_t* r0 = picture.Row(iy) + ix;
    const std::uint32_t* r1 = picture.Row(iy + 1) + ix;
    return MixPixels(MixPixels(r0[0], r0[1], wx), MixPixels(r1[0], r1[1], wx), wy);
}

}  // namespace zorvel::align
