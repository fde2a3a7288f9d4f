#pragma once

#include <functional>
#include <string>

#include "formats/RowSink.h"
#include "formats/WriteOptions.h"

namespace zorvel::formats {

// Writes a lossless 24-bit RGB PNG. Each band handed to the sink is filtered
// and deflated by the thread that hands it over, as a stream of its own
// ended on a byte boundary; the streams are then joined, in order, into the
// file's one zlib stream (as parallel gzip tools do), so two threads
// compress at once. Each band goes to the file as soon as the bands above
// it have gone; a band that comes early waits, compressed, for them.
void WritePng(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce);

// With options.frames above 1, WritePng writes an animated PNG (APNG): the
// rows given are the frames one under the other, each height / frames rows
// high; the first frame is also the picture of a reader without animation.
// Each frame shows options.frameMilliseconds, and the animation loops.
void WriteAnimatedPng(const std::string& path, int width, int height, const WriteOptions& options,
                      const std::function<void(RowSink&)>& produce);

}  // namespace zorvel::formats
