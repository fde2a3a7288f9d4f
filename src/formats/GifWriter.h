#pragma once

#include <functional>
#include <string>

#include "formats/PictureFormats.h"

namespace zorvel::formats {

// Writes an animated GIF with giflib: the rows given are options.frames
// frames one under the other (height / frames rows each), each shown for
// options.frameMilliseconds (in the format's hundredths of a second, at
// least one), looping for ever. One palette of at most 256 colours is made
// from all the frames: their own colours when there are no more, else a
// median cut of their colours, with Floyd-Steinberg dithering. The rows are
// held deflated in memory until the palette is known.
void WriteGif(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce);

}  // namespace zorvel::formats
