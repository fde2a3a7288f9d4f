#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/RowSink.h"

namespace zorvel::formats {

// Settings of the written file that some formats take.
struct WriteOptions {
    int quality = 95;       // JPEG quality, 1..100
    bool jpegRgb = false;   // JPEG stored as RGB instead of YCbCr
    // JPEG: encoded in strips by the threads that give the rows, joined with
    // restart markers (the same pixels, other bytes than one encoding).
    bool jpegStrips = false;
    bool compress = false;  // TIFF: deflate instead of uncompressed
    // A result of several pictures (an MPO's views, an animation's frames):
    // the rows given are the pictures one under the other, each
    // height / frames rows high.
    int frames = 1;
    int frameMilliseconds = 150;  // how long an animation shows each frame
    // A JPS's descriptor: how its picture holds the views.
    bool jpsLeftFirst = false;  // left view on the left (or on top), not cross-eyed
    bool jpsOverUnder = false;  // one view over the other, not side by side
    bool jpsHalf = false;       // views at half width (or half height)
    // The Exif segment's bytes ("Exif\0\0" and on) the first picture of an
    // MPO carries; empty for none.
    std::vector<std::uint8_t> exif;
};

// Writes a width x height picture whose rows produce hands to the sink, in
// any order and from several threads; the file is replaced in one step and
// left as it was on any failure (PlatformError, or produce's own exception).
using WriteByRows = void (*)(const std::string& path, int width, int height, const WriteOptions& options,
                             const std::function<void(RowSink&)>& produce);

}  // namespace zorvel::formats
