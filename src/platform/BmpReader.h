#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"

namespace zorvel {

// The platform's message for any file the bitmap reader refuses.
inline constexpr const char* kInvalidBitmapMessage = "Bitmap image is not valid";

// Decodes a Windows bitmap file held in memory. Throws PlatformError with
// kInvalidBitmapMessage for anything the reader does not accept. The picture
// keeps the file's depth as its Format(); pixels are held as 0x00RRGGBB.
TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);

// Reads and decodes a bitmap file (errors of ReadWholeFile, then of DecodeBmp).
TBitmap ReadBmpFile(const std::string& path);

}  // namespace zorvel
