#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ContentChecks.h"
#include "formats/JpegDecoder.h"
#include "formats/RowSource.h"
#include "formats/StereoFiles.h"
#include "formats/WriteOptions.h"
#include "platform/Bitmap.h"
#include "platform/FileIO.h"

namespace zorvel {

// Which format a row of the table is; what a picture the window loaded says
// it is (None: nothing loaded).
enum class PictureKind { None, Bitmap, Jpeg, Icon, Metafile, Png, Tiff, Mpo, Jps, Gif, WebP, Heif };

}  // namespace zorvel

namespace zorvel::formats {

// What the programs do with files of a format, by its extensions.
enum FormatUse : unsigned {
    kWindowLoads = 1u << 0,  // the window's loader takes it, chosen by the extension
    kPairSource = 1u << 1,   // a picture of a stereo pair in folders and zorvel-cli
    kBothViews = 1u << 2,    // one file holding both views: a pair by itself in folders
    kWritten = 1u << 3,      // zorvel-cli writes results of its extensions
};

// One picture format, a row of the one table every choice of reader or
// writer is made from: the window's loader (by extension), the folder
// pairing (by extension), zorvel-cli's readers (by content) and writers (by
// extension). A new format is a new row in PictureFormats.cpp and its code.
// Functions a format does not have are nullptr.
struct PictureFormat {
    PictureKind kind;
    std::string_view name;                       // for messages
    std::array<std::string_view, 2> extensions;  // lower case, dot included; "" where unused
    // The file's first bytes are of this format; nullptr: told by the content
    // of another row (an MPO or a JPS is a JPEG) or not at all.
    bool (*content)(const std::uint8_t* data, std::size_t size);
    unsigned uses;  // FormatUse bits

    // The window's loader (kWindowLoads): the whole picture of the file.
    TBitmap (*load)(const std::string& path) = nullptr;
    // The rows of a picture from the file's bytes, for a format told by
    // content; nullptr: recognised to be named in messages, not read. A
    // reader may hold at most workingMemory beside its rows (a JPEG's
    // coefficients).
    std::unique_ptr<RowSource> (*openBytes)(SharedBytes bytes, std::int64_t workingMemory) = nullptr;
    // The same read by position from a regular file, a piece at a time;
    // nullptr: the file is read whole first, then openBytes.
    std::unique_ptr<RowSource> (*openFile)(std::shared_ptr<const InputFile> file, std::int64_t workingMemory) = nullptr;
    // The picture's size and the memory its reader holds, from its headers.
    ReadingFacts (*facts)(const InputFile& file, std::int64_t workingMemory) = nullptr;
    // Both views of a file of this format's extension (kBothViews).
    StereoViews (*openViews)(SharedBytes bytes, const StereoOptions& options) = nullptr;
    // Writes a result (kWritten).
    WriteByRows write = nullptr;
};

// Every format, in the order content checks and extension lookups try them.
const std::vector<PictureFormat>& PictureFormats();

// The format of that use whose extension (dot included) this is, in any
// letter case; nullptr when none.
const PictureFormat* FormatOfExtension(std::string_view extension, FormatUse use);

// The same, but letter case counts: only the lower-case forms match.
const PictureFormat* FormatOfExactExtension(std::string_view extension, FormatUse use);

// The format a file's first bytes show (the first row whose check takes
// them), or nullptr.
const PictureFormat* FormatOfContent(const std::uint8_t* data, std::size_t size);

// The message for a file no reader takes; a format we recognise but do not
// read is named after a colon ("unsupported picture format: GIF").
inline constexpr const char* kUnsupportedFormatMessage = "unsupported picture format";
inline constexpr const char* kEmptyFileMessage = "empty file";

// The format of a picture that starts with these bytes (its first
// kContentBytes, or all of a shorter file), which must have a reader here.
// Throws PlatformError kEmptyFileMessage or kUnsupportedFormatMessage.
const PictureFormat& ReadableContentFormat(const std::uint8_t* data, std::size_t size);

// Opens the file's picture (the first one of a file that holds several) with
// the reader the content checks choose. Throws PlatformError: the reader's
// error, kEmptyFileMessage, or kUnsupportedFormatMessage. A JPEG of several
// scans may take at most jpegWorkingMemory for its coefficients.
std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes, std::int64_t jpegWorkingMemory = kJpegWorkingMemory);

// The same for a regular file: a format read by position (bitmap, JPEG) is
// read a piece at a time as its rows are asked for; the others are read
// whole first. The file's read errors as well.
std::unique_ptr<RowSource> OpenPictureRows(std::shared_ptr<const InputFile> file,
                                           std::int64_t jpegWorkingMemory = kJpegWorkingMemory);

// Opens the file's picture afresh each time it is called: by position where
// its format reads so, else from its bytes, read once here for every call.
// Errors of OpenPictureRows.
PictureOpener PictureOpenerOf(std::shared_ptr<const InputFile> file, std::int64_t jpegWorkingMemory);

// The size and held memory of the file's picture from its headers (a JPEG's
// coefficients at most jpegWorkingMemory), or nullopt for content no reader
// here sizes. The reader's errors.
std::optional<ReadingFacts> ReadingFactsOf(const InputFile& file, std::int64_t jpegWorkingMemory);

// Both views of a file given alone, read as the both-views format of its
// extension reads them (a .jps without a descriptor is cut cross-eyed), or
// by content alone for any other extension. Errors of OpenStereoViews.
StereoViews OpenBothViews(std::string_view extension, SharedBytes bytes, const StereoOptions& options);

// All the bytes of a file, read by position.
SharedBytes ReadAllOf(const InputFile& file);

// A format zorvel-cli writes: a row with a writer.
using OutputFormat = PictureFormat;

// The written format a file name asks for by its extension (any letter
// case), or nullptr.
const OutputFormat* OutputFormatOfPath(const std::string& path);
// The written format of a name such as "png" or ".tiff" (any letter case), or nullptr.
const OutputFormat* OutputFormatNamed(const std::string& name);
// ".bmp, .png, ..." for messages.
std::string OutputExtensionList();

}  // namespace zorvel::formats
