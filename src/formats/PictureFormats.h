#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/RowSource.h"
#include "formats/RowSink.h"

namespace zorvel::formats {

// The message for a file no reader takes; a format we recognise but do not
// read is named after a colon ("unsupported picture format: GIF").
inline constexpr const char* kUnsupportedFormatMessage = "unsupported picture format";

// One kind of picture file that can be read: how its content starts, and its
// reader (none for a format that is only recognised, to name it).
struct InputFormat {
    const char* name;
    bool (*matches)(const std::uint8_t* data, std::size_t size);
    std::unique_ptr<RowSource> (*open)(SharedBytes bytes);
};

// Every format recognised by content, in the order they are tried.
const std::vector<InputFormat>& InputFormats();

// The format the content is of, or nullptr.
const InputFormat* InputFormatOf(const std::uint8_t* data, std::size_t size);

// Opens the file's picture (the first one of a file that holds several) with
// the reader its content asks for. Throws PlatformError: the reader's error,
// or kUnsupportedFormatMessage.
std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes);

// Settings of the written file that some formats take.
struct WriteOptions {
    int quality = 95;       // JPEG quality, 1..100
    bool jpegRgb = false;   // JPEG stored as RGB instead of YCbCr
    bool compress = false;  // TIFF: deflate instead of uncompressed
};

// Writes a width x height picture whose rows produce hands to the sink, in
// any order and from several threads; the file is replaced in one step and
// left as it was on any failure (PlatformError, or produce's own exception).
using WriteByRows = void (*)(const std::string& path, int width, int height, const WriteOptions& options,
                             const std::function<void(RowSink&)>& produce);

// One kind of file that can be written, chosen by the output's extension.
struct OutputFormat {
    const char* name;
    std::vector<std::string> extensions;  // lower case, with the dot; the first is the usual one
    WriteByRows write;
};

const std::vector<OutputFormat>& OutputFormats();

// The format a file name asks for by its extension (any letter case), or nullptr.
const OutputFormat* OutputFormatOfPath(const std::string& path);
// The format of a name such as "png" or ".tiff" (any letter case), or nullptr.
const OutputFormat* OutputFormatNamed(const std::string& name);
// "the extensions .bmp, .png, ..." for messages.
std::string OutputExtensionList();

}  // namespace zorvel::formats
