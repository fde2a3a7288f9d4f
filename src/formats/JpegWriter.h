#pragma once

#include <functional>
#include <string>

#include "formats/PictureFormats.h"

namespace zorvel::formats {

// Writes a baseline JPEG with libjpeg at options.quality, colour not
// subsampled (4:4:4): subsampling would smear the right view's colour
// errors into the left view's red channel. options.jpegRgb stores R, G, B
// instead of YCbCr, which keeps the channels apart altogether. Bands are
// copied as they come and encoded in order by a thread of the writer's own,
// so the threads that make the rows need not wait for it.
void WriteJpeg(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce);

}  // namespace zorvel::formats
