#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/RowSource.h"

namespace zorvel::formats {

// A PNG's rows with libpng: 1 to 16 bits, gray, palette or RGB, with or
// without alpha. Alpha is dropped (the colour is kept as stored), 16-bit
// samples are scaled to 8 bits rounded (v * 255 / 65535), gray becomes gray
// RGB. An interlaced picture is decoded whole when opened. Errors throw
// PlatformError "PNG error: <libpng's reason>".
std::unique_ptr<RowSource> OpenPngRows(SharedBytes bytes);

}  // namespace zorvel::formats
