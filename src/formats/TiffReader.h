#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/RowSource.h"

namespace zorvel::formats {

// A TIFF's first picture with libtiff. 8 and 16-bit gray and RGB in strips
// or tiles are read a strip (or a row of tiles) at a time: extra samples
// such as alpha are dropped, 16-bit samples scaled to 8 bits rounded
// (v * 255 / 65535), white-is-zero gray inverted. Any other kind libtiff can
// show (palette, YCbCr, CMYK, 1 to 4 bits, separate planes) goes through
// libtiff's RGBA reader, likewise a strip or a row of tiles at a time. Strips
// of more than 16 MiB are read a row at a time (but separate planes and
// subsampled YCbCr, which libtiff gives only whole). Rows are taken top row
// first, whatever the file's orientation tag says. Errors throw
// PlatformError "TIFF error: ..."; a strip or tile whose data would lie past
// the end of the file fails before anything is read.
std::unique_ptr<RowSource> OpenTiffRows(SharedBytes bytes);

// The most a row of tiles (or a strip read whole) may take to decode: more
// fails with "TIFF tiles too large: tiles of W x H pixels in a picture N wide
// need more than 512 MiB to decode" ("TIFF strips too large: ...").
inline constexpr std::uint64_t kMaxTiffTileMemory = std::uint64_t{512} << 20;
// The most a row of a large strip may take, its samples and what they make:
// more fails with "TIFF picture too wide: W pixels a row need more than 128
// MiB to decode" (8-bit RGB rows wider than 44 million pixels, 1-bit 32
// million).
inline constexpr std::uint64_t kMaxTiffRowMemory = std::uint64_t{128} << 20;

// The picture's size and what reading it takes (the file's bytes and the
// decoding buffers), from the file's directory; nothing large is read.
// Throws PlatformError as OpenTiffRows does.
ReadingFacts TiffReadingFacts(const InputFile& file);

}  // namespace zorvel::formats
