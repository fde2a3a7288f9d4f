#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvel {

// The channels of a pixel word 0x00RRGGBB, as masks.
inline constexpr std::uint32_t kRedChannel = 0xFF0000;
inline constexpr std::uint32_t kGreenChannel = 0x00FF00;
inline constexpr std::uint32_t kBlueChannel = 0x0000FF;

// The red-cyan split: the left eye's red lens passes red, the right eye's
// cyan lens green and blue.
inline constexpr std::uint32_t kRedCyanLeftChannels = kRedChannel;
inline constexpr std::uint32_t kRedCyanRightChannels = kGreenChannel | kBlueChannel;

// A channel value weakened to level percent, the remainder dropped: how the
// join scales its differences.
constexpr std::uint8_t ScaleByLevel(int value, int level) { return static_cast<std::uint8_t>(value * level / 100); }

#if defined(__SSE2__)
// ScaleByLevel on 16 bytes at once, for levels from 0 to 100.
inline __m128i ScaleBytesByLevel(__m128i bytes, std::uint8_t level)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i levelWords = _mm_set1_epi16(static_cast<short>(level));
    // floor(v / 100) for 0 <= v <= 25500 is (v * 5243) >> 19.
    const __m128i magic = _mm_set1_epi16(5243);
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), levelWords);
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(bytes, zero), levelWords);
    lo = _mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 3);
    hi = _mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 3);
    return _mm_packus_epi16(lo, hi);
}
#endif

}  // namespace zorvel
