#pragma once

#include <functional>
#include <string>

#include "formats/RowSink.h"
#include "formats/WriteOptions.h"

namespace zorvel::formats {

// Writes a baseline 24-bit RGB TIFF (little-endian, strips of 16 rows).
// Uncompressed, each row goes straight to its place in the file. With
// options.compress, each strip is deflated (with horizontal differencing)
// by the thread that completes it, and the compressed strips are written
// whole at the end, the directory after them.
void WriteTiff(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce);

}  // namespace zorvel::formats
