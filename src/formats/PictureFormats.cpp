#include "formats/PictureFormats.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "formats/GifWriter.h"
#include "formats/JpegWriter.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/StereoWriters.h"
#include "formats/TiffReader.h"
#include "formats/TiffWriter.h"
#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"
#include "platform/Error.h"
#include "platform/JpegDecoder.h"
#include "platform/PictureFormats.h"

namespace zorvel::formats {

void RowSource::SkipRows(int count)
{
    scratch_.resize(static_cast<std::size_t>(Width()));
    constexpr int kGroup = 16;
    std::uint32_t* rows[kGroup];
    std::fill(std::begin(rows), std::end(rows), scratch_.data());
    for (int done = 0; done < count; done += kGroup) ReadRows(rows, std::min(kGroup, count - done));
}

namespace {

// A JPEG's rows, from its bytes in memory or from its file.
class JpegRows : public RowSource {
public:
    JpegRows(SharedBytes bytes, std::int64_t workingMemory)
        : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size(), workingMemory)
    {
    }
    JpegRows(std::shared_ptr<const InputFile> file, std::int64_t workingMemory)
        : file_(std::move(file)), reader_(*file_, workingMemory)
    {
    }
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override { reader_.ReadRows(rows, count); }

private:
    SharedBytes bytes_;
    std::shared_ptr<const InputFile> file_;
    JpegRowReader reader_;
};

// A bitmap's rows, from its bytes in memory or from its file.
class BmpRows : public RowSource {
public:
    explicit BmpRows(SharedBytes bytes) : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size()) {}
    explicit BmpRows(std::shared_ptr<const InputFile> file) : file_(std::move(file)), reader_(*file_) {}
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        reader_.ReadRows(next_, count, rows);
        next_ += count;
    }
    // The reader has checked every row when it was made: they hold no errors.
    void SkipRows(int count) override { next_ += count; }
    bool ReadsPieces() const override { return true; }
    void ReadPiece(int y, int x, int columns, std::uint32_t* out) override { reader_.ReadRows(y, 1, x, columns, &out); }

private:
    SharedBytes bytes_;
    std::shared_ptr<const InputFile> file_;
    BmpRowReader reader_;
    int next_ = 0;
};

// The table's format of the content, which must have a reader here.
const PictureFormat& ReadableFormat(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) throw PlatformError(kEmptyFileMessage);
    const PictureFormat* format = FormatOfContent(data, size);
    if (!format) throw PlatformError(kUnsupportedFormatMessage);
    switch (format->kind) {
    case PictureKind::Bitmap:
    case PictureKind::Jpeg:
    case PictureKind::Png:
    case PictureKind::Tiff: return *format;
    default: throw PlatformError(std::string(kUnsupportedFormatMessage) + ": " + std::string(format->name));
    }
}

std::unique_ptr<RowSource> OpenBytes(PictureKind kind, SharedBytes bytes, std::int64_t jpegWorkingMemory)
{
    switch (kind) {
    case PictureKind::Bitmap: return std::make_unique<BmpRows>(std::move(bytes));
    case PictureKind::Jpeg: return std::make_unique<JpegRows>(std::move(bytes), jpegWorkingMemory);
    case PictureKind::Png: return OpenPngRows(std::move(bytes));
    default: return OpenTiffRows(std::move(bytes));
    }
}

void WriteBmp(const std::string& path, int width, int height, const WriteOptions&,
              const std::function<void(RowSink&)>& produce)
{
    // Counts the pixels, so that a picture with rows missing is not written.
    class Adapter : public RowSink {
    public:
        explicit Adapter(Bmp32RowSink& sink) : sink_(sink) {}
        bool PutRows(int firstRow, const TBitmap& band) override
        {
            pixels_ += std::int64_t{band.Width()} * band.Height();
            if (sink_.PutRows(firstRow, band)) return true;
            failed_ = true;
            return false;
        }
        bool TakesPieces() const override { return true; }
        bool PutPiece(int y, int x, const std::uint32_t* pixels, int count) override
        {
            pixels_ += count;
            if (sink_.PutPiece(y, x, pixels, count)) return true;
            failed_ = true;
            return false;
        }
        std::atomic<std::int64_t> pixels_{0};
        std::atomic<bool> failed_{false};

    private:
        Bmp32RowSink& sink_;
    };
    WriteBmp32FileByRows(path, width, height, [&](Bmp32RowSink& sink) {
        Adapter adapter(sink);
        produce(adapter);
        // A failed write is reported by the writer itself, with its reason.
        if (!adapter.failed_ && adapter.pixels_ != std::int64_t{width} * height) throw PlatformError("Cannot write file \"" + path + "\". Rows missing.");
    });
}

WriteByRows WriterOf(PictureKind kind)
{
    switch (kind) {
    case PictureKind::Bitmap: return WriteBmp;
    case PictureKind::Png: return WritePng;
    case PictureKind::Tiff: return WriteTiff;
    case PictureKind::Jpeg: return WriteJpeg;
    case PictureKind::Jps: return WriteJps;
    case PictureKind::Mpo: return WriteMpo;
    case PictureKind::Gif: return WriteGif;
    default: return nullptr;
    }
}

}  // namespace

const PictureFormat& ReadableContentFormat(const std::uint8_t* data, std::size_t size)
{
    return ReadableFormat(data, size);
}

std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes, std::int64_t jpegWorkingMemory)
{
    const PictureFormat& format = ReadableFormat(bytes->Data(), bytes->Size());
    return OpenBytes(format.kind, std::move(bytes), jpegWorkingMemory);
}

std::unique_ptr<RowSource> OpenPictureRows(std::shared_ptr<const InputFile> file, std::int64_t jpegWorkingMemory)
{
    std::uint8_t start[kContentBytes] = {};
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), sizeof start));
    file->ReadAt(0, start, known);
    const PictureFormat& format = ReadableFormat(start, known);
    if (format.kind == PictureKind::Bitmap) return std::make_unique<BmpRows>(std::move(file));
    if (format.kind == PictureKind::Jpeg) return std::make_unique<JpegRows>(std::move(file), jpegWorkingMemory);
    return OpenBytes(format.kind, ReadAllOf(*file), jpegWorkingMemory);
}

SharedBytes ReadAllOf(const InputFile& file)
{
    if (file.Size() > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    file.ReadAt(0, bytes.data(), bytes.size());
    return std::make_shared<const FileBytes>(std::move(bytes));
}

const std::vector<OutputFormat>& OutputFormats()
{
    static const std::vector<OutputFormat> formats = [] {
        std::vector<OutputFormat> written;
        for (const PictureFormat& format : kPictureFormats)
            if (format.uses & kWritten) written.push_back(OutputFormat{format.name, &format, WriterOf(format.kind)});
        return written;
    }();
    return formats;
}

const OutputFormat* OutputFormatNamed(const std::string& name)
{
    std::string wanted = AsciiLower(name);
    if (wanted.empty()) return nullptr;
    if (wanted[0] != '.') wanted.insert(wanted.begin(), '.');
    const PictureFormat* format = FormatOfExactExtension(wanted, kWritten);
    for (const OutputFormat& output : OutputFormats())
        if (output.format == format) return &output;
    return nullptr;
}

const OutputFormat* OutputFormatOfPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    return OutputFormatNamed(path.substr(dot));
}

std::string OutputExtensionList()
{
    std::string list;
    for (const OutputFormat& output : OutputFormats())
        for (std::string_view extension : output.format->extensions)
            if (!extension.empty()) list += (list.empty() ? "" : ", ") + std::string(extension);
    return list;
}

}  // namespace zorvel::formats
