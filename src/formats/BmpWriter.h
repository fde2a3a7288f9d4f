#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/RowSink.h"
#include "platform/Bitmap.h"

namespace zorvel {

// The bytes of a 32-bit Windows bitmap file of the picture: 14-byte file
// header, 40-byte information header, BI_RGB, rows bottom-up, each pixel as
// blue, green, red, 0.
std::vector<std::uint8_t> EncodeBmp32(const TBitmap& picture);

// Writes the picture as a 32-bit bitmap file, replacing any file of that name
// in one step; on failure the previous file is left intact and PlatformError
// carries the reason.
void WriteBmp32File(const TBitmap& picture, const std::string& path);

// WriteBmp32File for a width x height picture that is never whole in
// memory: produce is called once and hands over every row, in any order,
// whole or in pieces (the sink takes pieces), and each goes straight to its
// place in the file. The same bytes, guarantees and errors as
// WriteBmp32File, and PlatformError when rows were left out or fall outside
// the picture; when produce throws, the exception passes through and the
// previous file is left intact.
void WriteBmp32FileByRows(const std::string& path, int width, int height,
                          const std::function<void(formats::RowSink&)>& produce);

}  // namespace zorvel
