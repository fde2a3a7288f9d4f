#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Bitmap.h"

namespace zorvel {

// Decodes a JPEG held in memory with libjpeg at full size and its default
// settings (islow DCT, fancy upsampling) into 24-bit colour; a grayscale JPEG
// gives gray pixels, CMYK and YCCK give RGB. Warnings are ignored; a refused
// file throws PlatformError "JPEG error #N" with libjpeg's message code N.
// CMYK is read as Adobe applications write it (inverted, 255 = no ink) and
// shown as r = c * k / 255 rounded, like djpeg's PPM output. A picture of
// more than kMaxPicturePixels is refused before anything is allocated.
TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);

// Reads and decodes a JPEG file (errors of ReadWholeFile, then of DecodeJpeg).
TBitmap ReadJpegFile(const std::string& path);

}  // namespace zorvel
