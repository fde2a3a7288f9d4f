#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/RowSource.h"

namespace zorvel::formats {

// A PNG's rows with libpng: 1 to 16 bits, gray, palette or RGB, with or
// without alpha. Alpha is dropped (the colour is kept as stored), 16-bit
// samples are scaled to 8 bits rounded (v * 255 / 65535), gray becomes gray
// RGB. An interlaced picture is read top down like any other: a libpng
// reader for each of its seven passes, each at its own place in the data, so
// that it takes about twice the time but never the whole picture. libpng
// decodes whole rows: a picture whose rows would take more than
// kMaxPngRowMemory fails with "PNG picture too wide: W pixels a row need
// more than 256 MiB to decode" (an 8-bit picture wider than 33 million
// pixels, 16-bit 16 million; interlaced, with seven passes, 4.4 and 2.3
// million). Errors throw
// PlatformError "PNG error: <libpng's reason>".
std::unique_ptr<RowSource> OpenPngRows(SharedBytes bytes);

inline constexpr std::uint64_t kMaxPngRowMemory = std::uint64_t{256} << 20;

// The picture's size and what reading it takes (the file's bytes and
// libpng's rows), from the file's header. Throws PlatformError for a file
// that is not a PNG.
ReadingFacts PngReadingFacts(const InputFile& file);

}  // namespace zorvel::formats
