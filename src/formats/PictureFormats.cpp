#include "formats/PictureFormats.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include <sys/mman.h>

#include "formats/JpegWriter.h"
#include "formats/PngReader.h"
#include "formats/PngWriter.h"
#include "formats/TiffReader.h"
#include "formats/TiffWriter.h"
#include "platform/BmpReader.h"
#include "platform/BmpWriter.h"
#include "platform/Error.h"
#include "platform/JpegDecoder.h"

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

bool Starts(const std::uint8_t* data, std::size_t size, const char* prefix, std::size_t at = 0)
{
    const std::size_t n = std::strlen(prefix);
    return size >= at + n && std::memcmp(data + at, prefix, n) == 0;
}

bool IsJpeg(const std::uint8_t* data, std::size_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }
bool IsBmp(const std::uint8_t* data, std::size_t size) { return Starts(data, size, "BM"); }
bool IsGif(const std::uint8_t* data, std::size_t size)
{
    return Starts(data, size, "GIF87a") || Starts(data, size, "GIF89a");
}
bool IsWebp(const std::uint8_t* data, std::size_t size)
{
    return Starts(data, size, "RIFF") && Starts(data, size, "WEBP", 8);
}
bool IsHeif(const std::uint8_t* data, std::size_t size)
{
    if (!Starts(data, size, "ftyp", 4)) return false;
    for (const char* brand : {"heic", "heix", "mif1", "msf1", "avif", "avis"})
        if (Starts(data, size, brand, 8)) return true;
    return false;
}

class JpegRows : public RowSource {
public:
    explicit JpegRows(SharedBytes bytes) : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size()) {}
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override { reader_.ReadRows(rows, count); }

private:
    SharedBytes bytes_;
    JpegRowReader reader_;
};

class BmpRows : public RowSource {
public:
    explicit BmpRows(SharedBytes bytes) : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size())
    {
        // Rows are mostly stored bottom-up and read top first here, against
        // the kernel's read-ahead: ask for the whole file at once.
        ::madvise(const_cast<std::uint8_t*>(bytes_->Data()), bytes_->Size(), MADV_WILLNEED);
    }
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        reader_.ReadRows(next_, count, rows);
        next_ += count;
    }
    // The reader has checked every row when it was made: they hold no errors.
    void SkipRows(int count) override { next_ += count; }

private:
    SharedBytes bytes_;
    BmpRowReader reader_;
    int next_ = 0;
};

template <class Rows>
std::unique_ptr<RowSource> Open(SharedBytes bytes)
{
    return std::make_unique<Rows>(std::move(bytes));
}

void WriteBmp(const std::string& path, int width, int height, const WriteOptions&,
              const std::function<void(RowSink&)>& produce)
{
    // Counts the rows, so that a picture with rows missing is not written.
    class Adapter : public RowSink {
    public:
        explicit Adapter(Bmp32RowSink& sink) : sink_(sink) {}
        bool PutRows(int firstRow, const TBitmap& band) override
        {
            rows_ += band.Height();
            if (sink_.PutRows(firstRow, band)) return true;
            failed_ = true;
            return false;
        }
        std::atomic<std::int64_t> rows_{0};
        std::atomic<bool> failed_{false};

    private:
        Bmp32RowSink& sink_;
    };
    WriteBmp32FileByRows(path, width, height, [&](Bmp32RowSink& sink) {
        Adapter adapter(sink);
        produce(adapter);
        // A failed write is reported by the writer itself, with its reason.
        if (!adapter.failed_ && adapter.rows_ != height) throw PlatformError("Cannot write file \"" + path + "\". Rows missing.");
    });
}

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const std::vector<InputFormat>& InputFormats()
{
    static const std::vector<InputFormat> formats = {
        {"JPEG", IsJpeg, Open<JpegRows>},
        {"BMP", IsBmp, Open<BmpRows>},
        {"PNG", IsPng, OpenPngRows},
        {"TIFF", IsTiff, OpenTiffRows},
        {"GIF", IsGif, nullptr},
        {"WebP", IsWebp, nullptr},
        {"HEIF", IsHeif, nullptr},
    };
    return formats;
}

const InputFormat* InputFormatOf(const std::uint8_t* data, std::size_t size)
{
    for (const InputFormat& format : InputFormats())
        if (format.matches(data, size)) return &format;
    return nullptr;
}

std::unique_ptr<RowSource> OpenPictureRows(SharedBytes bytes)
{
    const InputFormat* format = InputFormatOf(bytes->Data(), bytes->Size());
    if (!format) throw PlatformError(kUnsupportedFormatMessage);
    if (!format->open) throw PlatformError(std::string(kUnsupportedFormatMessage) + ": " + format->name);
    return format->open(std::move(bytes));
}

const std::vector<OutputFormat>& OutputFormats()
{
    static const std::vector<OutputFormat> formats = {
        {"BMP", {".bmp"}, WriteBmp},
        {"PNG", {".png"}, WritePng},
        {"TIFF", {".tif", ".tiff"}, WriteTiff},
        {"JPEG", {".jpg", ".jpeg"}, WriteJpeg},
    };
    return formats;
}

const OutputFormat* OutputFormatNamed(const std::string& name)
{
    std::string wanted = Lower(name);
    if (wanted.empty()) return nullptr;
    if (wanted[0] != '.') wanted.insert(wanted.begin(), '.');
    for (const OutputFormat& format : OutputFormats())
        for (const std::string& extension : format.extensions)
            if (extension == wanted) return &format;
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
    for (const OutputFormat& format : OutputFormats())
        for (const std::string& extension : format.extensions) list += (list.empty() ? "" : ", ") + extension;
    return list;
}

}  // namespace zorvel::formats
