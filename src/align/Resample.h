#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Bitmap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvel::align {

// Two pixels mixed, q weighing wq / 256: red and blue side by side in one word.
inline std::uint32_t MixPixels(std::uint32_t p, std::uint32_t q, std::uint32_t wq)
{
    const std::uint32_t wp = 256 - wq;
    const std::uint32_t rb = ((p & 0xFF00FFu) * wp + (q & 0xFF00FFu) * wq + 0x800080u) >> 8;
    const std::uint32_t g = ((p & 0x00FF00u) * wp + (q & 0x00FF00u) * wq + 0x008000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

// A point between four pixels: p00, p01 at r0[0], r0[1], p10, p11 below
// them, the weights of the right and lower ones wx / 256 and wy / 256 (at
// most 256). Mixed across, then down, each step rounded as MixPixels does.
inline std::uint32_t MixFour(const std::uint32_t* r0, const std::uint32_t* r1, std::uint32_t wx, std::uint32_t wy)
{
#if defined(__SSE2__)
    // The same sums in 32-bit lanes, a channel each: the bytes of p00 beside
    // p01's (and p10's beside p11's) so that one multiply-add does a channel's
    // two products; then the two rows side by side for the step down.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(128);
    __m128i q = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)));
    q = _mm_shuffle_epi32(q, _MM_SHUFFLE(3, 1, 2, 0));  // p00 p10 p01 p11
    q = _mm_unpacklo_epi8(q, _mm_srli_si128(q, 8));     // p00 with p01, p10 with p11
    const __m128i across = _mm_set1_epi32(static_cast<int>((wx << 16) | (256 - wx)));
    const __m128i top = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(q, zero), across), half), 8);
    const __m128i bottom = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(q, zero), across), half), 8);
    const __m128i down = _mm_set1_epi32(static_cast<int>((wy << 16) | (256 - wy)));
    __m128i v = _mm_or_si128(top, _mm_slli_epi32(bottom, 16));
    v = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(v, down), half), 8);
    v = _mm_packs_epi32(v, v);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))) & 0x00FFFFFFu;
#else
    return MixPixels(MixPixels(r0[0], r0[1], wx), MixPixels(r1[0], r1[1], wx), wy);
#endif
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
