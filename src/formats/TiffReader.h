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
// show (palette, YCbCr, CMYK, 1 to 4 bits, separate planes) is decoded whole
// through libtiff's RGBA reader. Errors throw PlatformError "TIFF error: ...".
std::unique_ptr<RowSource> OpenTiffRows(SharedBytes bytes);

}  // namespace zorvel::formats
