/*
 * Maps picture files to readers and writers through one ordered table of formats, each row giving
 * a kind, its extensions, a content check, use bits and the functions it has. Readers are chosen
 * by content, from a file's first kContentBytes, with the first matching row winning; writers and
 * both-views files are chosen by extension. A regular file is opened by position when its row has
 * openFile, else read whole and passed to openBytes. The small adapters at the top give every
 * row's functions one shape, dropping the working-memory argument where a format has no use for
 * it.
 */
#include "formats/PictureFormats.h"

#include <algorithm>
#include <limits>
#include <new>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/GifWriter.h"
#include "formats/IconReader.h"
#include "formats/JpegWriter.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/StereoWriters.h"
#include "formats/TiffReader.h"
#include "formats/TiffWriter.h"
#include "platform/AsciiLower.h"
#include "platform/Error.h"

namespace zorvel::formats {

namespace {

// Readers of the formats that hold no coefficients: the working memory is a
// JPEG's.
std::unique_ptr<RowSource> PngRows(SharedBytes bytes, std::int64_t) { return OpenPngRows(std::move(bytes)); }
std::unique_ptr<RowSource> TiffRows(SharedBytes bytes, std::int64_t) { return OpenTiffRows(std::move(bytes)); }
std::unique_ptr<RowSource> BmpRows(SharedBytes bytes, std::int64_t) { return OpenBmpRows(std::move(bytes)); }
std::unique_ptr<RowSource> BmpFileRows(std::shared_ptr<const InputFile> file, std::int64_t)
{
    return OpenBmpRows(std::move(file));
}
std::unique_ptr<RowSource> JpegRows(SharedBytes bytes, std::int64_t workingMemory)
{
    return OpenJpegRows(std::move(bytes), workingMemory);
}
std::unique_ptr<RowSource> JpegFileRows(std::shared_ptr<const InputFile> file, std::int64_t workingMemory)
{
    return OpenJpegRows(std::move(file), workingMemory);
}
ReadingFacts BmpFacts(const InputFile& file, std::int64_t) { return BmpReadingFacts(file); }
// A bitmap has no options.
void WriteBmp(const std::string& path, int width, int height, const WriteOptions&,
              const std::function<void(RowSink&)>& produce)
{
    WriteBmp32FileByRows(path, width, height, produce);
}
ReadingFacts PngFacts(const InputFile& file, std::int64_t) { return PngReadingFacts(file); }
ReadingFacts TiffFacts(const InputFile& file, std::int64_t) { return TiffReadingFacts(file); }

// A .jps without a descriptor is still a stereo JPEG: side by side, right
// view first.
StereoViews JpsViews(SharedBytes bytes, const StereoOptions& options)
{
    StereoOptions named = options;
    // The copy leaves the caller's options untouched; jpsName tells OpenStereoViews the file came
    // by a .jps name, so a file without a descriptor is still cut into two views.
    named.jpsName = true;
    return OpenStereoViews(std::move(bytes), named);
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != b[i]) return false;  // b is lower case
    return true;
}

template <class Same>
const PictureFormat* Find(std::string_view extension, FormatUse use, Same same)
{
    // A path without an extension gives an empty string, which matches no row; unused "" slots in
    // the table are skipped below for the same reason.
    if (extension.empty()) return nullptr;
    for (const PictureFormat& format : PictureFormats()) {
        // The use bits filter rows first, so asking kBothViews for ".jpg" skips the JPEG row,
        // which lacks that bit, and finds nothing.
        if (!(format.uses & use)) continue;
        for (std::string_view known : format.extensions)
            if (!known.empty() && same(extension, known)) return &format;
    }
    return nullptr;
}

// The readable format of a regular file's first bytes.
const PictureFormat& ReadableFileFormat(const InputFile& file)
{
    // known caps the read at the file's size, so a 10-byte file reads 10 bytes and the checks see
    // only those.
    std::uint8_t start[kContentBytes] = {};
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof start));
    file.ReadAt(0, start, known);
    return ReadableContentFormat(start, known);
}

}  // namespace

// The function-local static is built once on first call, so the pointers and references the
// lookups return stay valid for the rest of the program.
const std::vector<PictureFormat>& PictureFormats()
{
    // The order counts: a content check or an extension finds the first row
    // that takes it.
    static const std::vector<PictureFormat> formats{
        // kind, name, extensions, content, uses,
        //   load, openBytes, openFile, facts, openViews, write
        {PictureKind::Bitmap, "BMP", {".bmp", ""}, IsBitmapContent, kWindowLoads | kPairSource | kWritten,
         ReadBmpFile, BmpRows, BmpFileRows, BmpFacts, nullptr, WriteBmp},
        {PictureKind::Png, "PNG", {".png", ""}, IsPngContent, kPairSource | kWritten,
         nullptr, PngRows, nullptr, PngFacts, nullptr, WritePng},
        {PictureKind::Tiff, "TIFF", {".tif", ".tiff"}, IsTiffContent, kPairSource | kWritten,
         nullptr, TiffRows, nullptr, TiffFacts, nullptr, WriteTiff},
        {PictureKind::Jpeg, "JPEG", {".jpg", ".jpeg"}, IsJpegContent, kWindowLoads | kPairSource | kWritten,
         ReadJpegFile, JpegRows, JpegFileRows, JpegReadingFacts, nullptr, WriteJpeg},
        // The stereo containers are JPEGs by content, told apart by extension.
        {PictureKind::Mpo, "MPO", {".mpo", ""}, nullptr, kPairSource | kBothViews | kWritten,
         nullptr, nullptr, nullptr, nullptr, OpenStereoViews, WriteMpo},
        {PictureKind::Jps, "JPS", {".jps", ""}, nullptr, kPairSource | kBothViews | kWritten,
         nullptr, nullptr, nullptr, nullptr, JpsViews, WriteJps},
        {PictureKind::Icon, "icon", {".ico", ""}, nullptr, kWindowLoads, ReadIconFile},
        // Either metafile form is accepted under either extension.
        {PictureKind::Metafile, "metafile", {".emf", ".wmf"}, nullptr, kWindowLoads, CheckMetafileFile},
        // Recognised to be named in messages, not read; written as an animation.
        {PictureKind::Gif, "GIF", {".gif", ""}, IsGifContent, kWritten,
         nullptr, nullptr, nullptr, nullptr, nullptr, WriteGif},
        // Recognised to be named in messages, not read.
        {PictureKind::WebP, "WebP", {"", ""}, IsWebPContent, 0},
        {PictureKind::Heif, "HEIF", {"", ""}, IsHeifContent, 0},
    };
    return formats;
}

const PictureFormat* FormatOfExtension(std::string_view extension, FormatUse use)
{
    return Find(extension, use, SameIgnoringCase);
}

const PictureFormat* FormatOfExactExtension(std::string_view extension, FormatUse use)
{
    return Find(extension, use, [](std::string_view a, std::string_view b) { return a == b; });
}

const PictureFormat* FormatOfContent(const std::uint8_t* data, std::size_t size)
{
    // Rows with no content check (MPO, JPS, icon, metafile) are never found here, so an MPO's
    // bytes report the JPEG row.
    for (const PictureFormat& format : PictureFormats())
        if (format.content && format.content(data, size)) return &format;
    return nullptr;
}

const PictureFormat& ReadableContentFormat(const std::uint8_t* data, std::size_t size)
{
    // An empty file is reported before any check runs, so it never reads as an unknown format.
    if (size == 0) throw PlatformError(kEmptyFileMessage);
    const PictureFormat* format = FormatOfContent(data, size);
    if (!format) throw PlatformError(kUnsupportedFormatMessage);
    // A format that is recognised but has no reader, such as GIF or WebP, is named after the
    // colon.
    if (!format->openBytes) throw PlatformError(std::string(kUnsupportedFormatMessage) + ": " + std::string(format->name));
    return *format;
}

std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes, std::int64_t jpegWorkingMemory)
{
    const PictureFormat& format = ReadableContentFormat(bytes->Data(), bytes->Size());
    return format.openBytes(std::move(bytes), jpegWorkingMemory);
}

std::unique_ptr<RowSource> OpenPictureRows(std::shared_ptr<const InputFile> file, std::int64_t jpegWorkingMemory)
{
    const PictureFormat& format = ReadableFileFormat(*file);
    // BMP and JPEG have openFile and read by position; PNG and TIFF are read whole first.
    if (format.openFile) return format.openFile(std::move(file), jpegWorkingMemory);
    return format.openBytes(ReadAllOf(*file), jpegWorkingMemory);
}

PictureOpener PictureOpenerOf(std::shared_ptr<const InputFile> file, std::int64_t jpegWorkingMemory)
{
    const PictureFormat& format = ReadableFileFormat(*file);
    // The format is checked once here, so an unreadable file fails when the opener is made rather
    // than when it is called.
    if (format.openFile)
        return [file, jpegWorkingMemory] { return OpenPictureRows(file, jpegWorkingMemory); };
    // The bytes are read once and shared by every call; each call checks their content again.
    SharedBytes bytes = ReadAllOf(*file);
    return [bytes, jpegWorkingMemory] { return OpenPictureRows(bytes, jpegWorkingMemory); };
}

std::optional<ReadingFacts> ReadingFactsOf(const InputFile& file, std::int64_t jpegWorkingMemory)
{
    // Unlike ReadableFileFormat this never throws for empty or unknown content: the checks see
    // whatever was read, and a row without facts gives nullopt.
    std::uint8_t start[kContentBytes] = {};
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), sizeof start));
    file.ReadAt(0, start, known);
    const PictureFormat* format = FormatOfContent(start, known);
    if (!format || !format->facts) return std::nullopt;
    return format->facts(file, jpegWorkingMemory);
}

StereoViews OpenBothViews(std::string_view extension, SharedBytes bytes, const StereoOptions& options)
{
    // Only rows with kBothViews (MPO, JPS) are found; any other extension, or none, falls back to
    // OpenStereoViews with the caller's options unchanged.
    const PictureFormat* format = FormatOfExtension(extension, kBothViews);
    if (format && format->openViews) return format->openViews(std::move(bytes), options);
    return OpenStereoViews(std::move(bytes), options);
}

SharedBytes ReadAllOf(const InputFile& file)
{
    // A file bigger than size_t can count, which is possible on a 32-bit build, is reported as an
    // allocation failure before the vector is made.
    if (file.Size() > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    file.ReadAt(0, bytes.data(), bytes.size());
    return std::make_shared<const FileBytes>(std::move(bytes));
}

const OutputFormat* OutputFormatNamed(const std::string& name)
{
    std::string wanted = AsciiLower(name);
    if (wanted.empty()) return nullptr;
    // "PNG" and ".png" both become ".png" and are then matched exactly against the table's
    // lower-case extensions; an empty name gives nullptr.
    if (wanted[0] != '.') wanted.insert(wanted.begin(), '.');
    return FormatOfExactExtension(wanted, kWritten);
}

const OutputFormat* OutputFormatOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name: "out.d/result" gives nullptr, while
    // "a/b.PNG" gives ".PNG" and so the PNG row.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    return OutputFormatNamed(path.substr(dot));
}

std::string OutputExtensionList()
{
    std::string list;
    // Written rows in table order, skipping "" slots: ".bmp, .png, .tif, .tiff, .jpg, .jpeg, .mpo,
    // .jps, .gif".
    for (const PictureFormat& format : PictureFormats())
        if (format.uses & kWritten)
            for (std::string_view extension : format.extensions)
                if (!extension.empty()) list += (list.empty() ? "" : ", ") + std::string(extension);
    return list;
}

}  // namespace zorvel::formats
