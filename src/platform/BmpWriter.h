#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace zorvel
