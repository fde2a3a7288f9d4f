#pragma once

#include <cstdint>

namespace zorvel::pipeline {

// The bands a pair goes through: `rows` rows of `columns` pixels. Whole rows
// while a row is at most kMaxBandColumns pixels, else pieces of one row.
struct BandShape {
    int rows;
    int columns;
};

// A band is at most 4 MiB of 32-bit pixels, whatever the picture's shape.
inline constexpr int kMaxBandColumns = 1 << 20;
inline constexpr std::int64_t kMaxBandBytes = std::int64_t{4} << 20;

// Rows are handed to the readers this many at a time (the JPEG decoder's
// row groups).
inline constexpr int kBandRowGroup = 16;
// The widest a JPEG can say it is; 16 of its rows still fit in 4 MiB.
inline constexpr int kWidestJpeg = 65535;

BandShape BandShapeOf(int width);

// What one side's reader may hold for its whole picture: the palette indices
// of a run-length bitmap (at most 512 MiB at the pixel limit), or libjpeg's
// coefficients of a JPEG of several scans (a progressive one).
inline constexpr std::int64_t kSideHeldMemory = std::int64_t{640} << 20;

}  // namespace zorvel::pipeline
