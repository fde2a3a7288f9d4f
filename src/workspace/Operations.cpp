#include "workspace/Operations.h"

#include <algorithm>
#include <array>

#include "platform/Channels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvel {

namespace {

// The operations run through the pixel rules (reads outside give 255, writes
// outside are ignored) pixel by pixel whenever a picture's size differs from
// the grid the pass started with; when every size matches, which is the
// ordinary case, a row is processed with the same arithmetic on whole words.

using Lut = std::array<std::uint8_t, 256>;

std::uint32_t MapChannels(std::uint32_t p, const Lut& red, const Lut& green, const Lut& blue)
{
    return (std::uint32_t{red[(p >> 16) & 0xff]} << 16) | (std::uint32_t{green[(p >> 8) & 0xff]} << 8) |
           std::uint32_t{blue[p & 0xff]};
}

// ---- channel filter -------------------------------------------------------

std::uint8_t Lower(std::uint8_t c, std::uint8_t level) { return c > level ? c - level : 0; }

void FilterRow(std::uint32_t* row, int count, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    int x = 0;
#if defined(__SSE2__)
    // Saturating byte subtraction is exactly "c - level if c > level, else 0".
    const __m128i levels = _mm_set1_epi32(static_cast<int>(PackColor(Color{r, g, b})));
    for (; x + 4 <= count; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_subs_epu8(v, levels));
    }
#endif
    for (; x < count; ++x) {
        const Color c = UnpackColor(row[x]);
        row[x] = PackColor(Color{Lower(c.r, r), Lower(c.g, g), Lower(c.b, b)});
    }
}

// ---- stereo join ----------------------------------------------------------

Color CombineColors(Color l, Color r, int level)
{
    return Color{ScaleByLevel(std::abs(l.r - r.r), level), ScaleByLevel(std::abs(l.g - r.g), level),
                 ScaleByLevel(std::abs(l.b - r.b), level)};
}

void CombineRun(const std::uint32_t* left, const std::uint32_t* right, std::uint32_t* out, int count, int level,
                const Lut& scaled)
{
    // right == nullptr: no right pixel, black.
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + x));
        const __m128i r = right ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + x)) : zero;
        __m128i d = _mm_or_si128(_mm_subs_epu8(l, r), _mm_subs_epu8(r, l));
        if (level != 100) d = ScaleBytesByLevel(d, static_cast<std::uint8_t>(level));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), d);
    }
#endif
    for (; x < count; ++x) {
        const Color l = UnpackColor(left[x]);
        const Color r = right ? UnpackColor(right[x]) : Color{};
        out[x] = PackColor(Color{scaled[static_cast<std::size_t>(std::abs(l.r - r.r))],
                                 scaled[static_cast<std::size_t>(std::abs(l.g - r.g))],
                                 scaled[static_cast<std::size_t>(std::abs(l.b - r.b))]});
    }
}

// ---- level shift ----------------------------------------------------------

std::uint8_t Wrap(std::uint8_t c, std::uint8_t value) { return static_cast<std::uint8_t>((value + c) % 255); }

void WrapRow(std::uint32_t* row, int count, std::uint8_t value, const Lut& wrapped)
{
    int x = 0;
#if defined(__SSE2__)
    // With u = 255 - value: (c + value) mod 255 is c - u when c >= u, else
    // c + value; the one sum of 510 (c = value = 255) gives 255 and becomes 0.
    const __m128i v = _mm_set1_epi32(static_cast<int>(PackColor(Color{value, value, value})));
    const __m128i u = _mm_set1_epi32(static_cast<int>(PackColor(Color{
        static_cast<std::uint8_t>(255 - value), static_cast<std::uint8_t>(255 - value),
        static_cast<std::uint8_t>(255 - value)})) |
                                     static_cast<int>(0xff000000u));
    const __m128i all = _mm_set1_epi8(static_cast<char>(0xff));
    for (; x + 4 <= count; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(c, u), c);  // c >= u
        __m128i r = _mm_or_si128(_mm_and_si128(high, _mm_sub_epi8(c, u)),
                                 _mm_andnot_si128(high, _mm_add_epi8(c, v)));
        r = _mm_andnot_si128(_mm_cmpeq_epi8(r, all), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), r);
    }
#endif
    for (; x < count; ++x) row[x] = MapChannels(row[x], wrapped, wrapped, wrapped);
}

}  // namespace

void FilterChannels(TBitmap& picture, std::uint8_t redLevel, std::uint8_t greenLevel, std::uint8_t blueLevel,
                    PassObserver& observer)
{
    RunPixelPassByRows(picture, observer, [&](int y, int width) {
        // Reads outside give 255 and writes outside are ignored, so only the
        // part of the row inside the picture as it is now changes.
        if (y >= picture.Height()) return;
        const int count = std::min(width, picture.Width());
        if (count > 0) FilterRow(picture.MutableRow(y), count, redLevel, greenLevel, blueLevel);
    });
}

int RightRowOf(int y, int dy, int height)
{
    const long long row = static_cast<long long>(y) + dy;
    return row >= 0 && row < height ? static_cast<int>(row) : -1;
}

void CombinePair(const TBitmap& left, const TBitmap& right, TBitmap& result, std::uint8_t level, int dx, int dy,
                 PassObserver& observer)
{
    Lut scaled{};
    for (int d = 0; d < 256; ++d) scaled[static_cast<std::size_t>(d)] = ScaleByLevel(d, level);
    const int gridWidth = left.Width();
    const int gridHeight = left.Height();

    RunPixelPassByRows(left, observer, [&](int y, int width) {
        const int y2 = RightRowOf(y, dy, gridHeight);
        const bool rightRow = y2 >= 0;
        const bool sizesAsStarted = left.Width() == gridWidth && left.Height() == gridHeight &&
                                    right.Width() == gridWidth && right.Height() == gridHeight &&
                                    result.Width() == gridWidth && result.Height() == gridHeight &&
                                    &result != &left && &result != &right;
        if (sizesAsStarted) {
            std::uint32_t* out = result.MutableRow(y);
            const std::uint32_t* l = left.Row(y);
            if (!rightRow) {
                CombineRun(l, nullptr, out, width, level, scaled);
                return;
            }
            const std::uint32_t* r = right.Row(y2);
            // Columns x whose x + dx lies inside the grid: [first, last).
            const int first = static_cast<int>(std::clamp<long long>(-static_cast<long long>(dx), 0, width));
            const int last = static_cast<int>(std::clamp<long long>(static_cast<long long>(width) - dx, 0, width));
            CombineRun(l, nullptr, out, first, level, scaled);
            if (last > first) CombineRun(l + first, r + first + dx, out + first, last - first, level, scaled);
            CombineRun(l + std::max(first, last), nullptr, out + std::max(first, last),
                       width - std::max(first, last), level, scaled);
            return;
        }
        for (int x = 0; x < width; ++x) {
            const long long x2 = static_cast<long long>(x) + dx;
            Color r2{};
            if (rightRow && x2 >= 0 && x2 < gridWidth) r2 = right.Pixel(static_cast<int>(x2), y2);
            result.SetPixel(x, y, CombineColors(left.Pixel(x, y), r2, level));
        }
    });
}

void WrapLevels(TBitmap& picture, std::uint8_t value, PassObserver& observer)
{
    Lut wrapped{};
    for (int c = 0; c < 256; ++c) wrapped[static_cast<std::size_t>(c)] = Wrap(static_cast<std::uint8_t>(c), value);
    RunPixelPassByRows(picture, observer, [&](int y, int width) {
        if (y >= picture.Height()) return;
        const int count = std::min(width, picture.Width());
        if (count > 0) WrapRow(picture.MutableRow(y), count, value, wrapped);
    });
}

}  // namespace zorvel
