#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/RowSink.h"
#include "formats/RowSource.h"
#include "platform/JpegDecoder.h"
#include "platform/PictureFormats.h"

namespace zorvel::formats {

// The codecs of the formats of the one table, kPictureFormats: a reader for
// each kind told by content, a writer for each kind zorvel-cli writes.

// The message for a file no reader takes; a format we recognise but do not
// read is named after a colon ("unsupported picture format: GIF").
inline constexpr const char* kUnsupportedFormatMessage = "unsupported picture format";
inline constexpr const char* kEmptyFileMessage = "empty file";

// Opens the file's picture (the first one of a file that holds several) with
// the reader the table's content checks choose. Throws PlatformError: the
// reader's error, kEmptyFileMessage, or kUnsupportedFormatMessage. A JPEG of
// several scans may take at most jpegWorkingMemory for its coefficients.
std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes, std::int64_t jpegWorkingMemory = kJpegWorkingMemory);

// The format of a picture that starts with these bytes (its first
// kContentBytes, or all of a shorter file), which must have a reader here.
// Throws PlatformError kEmptyFileMessage or kUnsupportedFormatMessage.
const PictureFormat& ReadableContentFormat(const std::uint8_t* data, std::size_t size);

// The same for a regular file: bitmaps and JPEGs are read by position, a
// piece at a time as their rows are asked for; the other formats are read
// whole first. The file's read errors as well. A JPEG of several scans may
// take at most jpegWorkingMemory for its coefficients.
std::unique_ptr<RowSource> OpenPictureRows(std::shared_ptr<const InputFile> file,
                                           std::int64_t jpegWorkingMemory = kJpegWorkingMemory);

// All the bytes of a file, read by position.
SharedBytes ReadAllOf(const InputFile& file);

// Settings of the written file that some formats take.
struct WriteOptions {
    int quality = 95;       // JPEG quality, 1..100
    bool jpegRgb = false;   // JPEG stored as RGB instead of YCbCr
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

// A format of the table that zorvel-cli writes, with its writer.
struct OutputFormat {
    std::string_view name;
    const PictureFormat* format;
    WriteByRows write;
};

// The written formats, in the table's order.
const std::vector<OutputFormat>& OutputFormats();

// The format a file name asks for by its extension (any letter case), or nullptr.
const OutputFormat* OutputFormatOfPath(const std::string& path);
// The format of a name such as "png" or ".tiff" (any letter case), or nullptr.
const OutputFormat* OutputFormatNamed(const std::string& name);
// ".bmp, .png, ..." for messages.
std::string OutputExtensionList();

}  // namespace zorvel::formats
