#include "pipeline/Bands.h"

#include <algorithm>
#include <cstddef>

namespace zorvel::pipeline {

namespace {

// A band is small enough for its three pictures to stay in the processor's
// caches between decoding, joining and writing: 16 rows of a 24-megapixel
// photograph. Bands of 4 to 32 rows measured the same, of 80 rows and more
// slower (bench/RESULTS.md). Multiples of 16 rows match the JPEG decoder's
// own row groups.
constexpr std::size_t kBandBytes = 256 * 1024;

}  // namespace

BandShape BandShapeOf(int width)
{
    const int columns = std::clamp(width, 1, kMaxBandColumns);
    const auto fit = static_cast<int>(kBandBytes / (static_cast<std::size_t>(columns) * 4));
    if (fit >= kBandRowGroup) return {fit / kBandRowGroup * kBandRowGroup, columns};
    // Whole row groups for any picture a JPEG can be, else a row at a time.
    if (width <= kWidestJpeg) return {kBandRowGroup, columns};
    return {std::max(fit, 1), columns};
}

}  // namespace zorvel::pipeline
