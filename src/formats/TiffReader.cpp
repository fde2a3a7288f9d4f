#include "formats/TiffReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <tiffio.h>

#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::formats {

namespace {

// The file as libtiff reads it: from memory, read-only. libtiff's messages
// for this file land in message.
struct MemoryFile {
    const std::uint8_t* data;
    std::size_t size;
    toff_t position;
    std::string message;
};

extern "C" tmsize_t MemoryRead(thandle_t handle, void* out, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->position >= file->size) return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(count), static_cast<std::size_t>(file->size - file->position));
    std::memcpy(out, file->data + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}
extern "C" tmsize_t MemoryWrite(thandle_t, void*, tmsize_t) { return 0; }
extern "C" toff_t MemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = file->size;
    file->position = base + offset;
    return file->position;
}
extern "C" int MemoryClose(thandle_t) { return 0; }
extern "C" toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
extern "C" int MemoryMap(thandle_t handle, void** base, toff_t* size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->data);
    *size = file->size;
    return 1;
}
extern "C" void MemoryUnmap(thandle_t, void*, toff_t) {}

// libtiff passes each file's client data (our MemoryFile) to this handler.
extern "C" void KeepError(thandle_t handle, const char* module, const char* format, va_list arguments)
{
    if (!handle) return;
    auto* file = static_cast<MemoryFile*>(handle);
    if (!file->message.empty()) return;  // the first error is the cause
    char text[256];
    std::vsnprintf(text, sizeof text, format, arguments);
    file->message = module && *module ? std::string(module) + ": " + text : std::string(text);
}

void QuietLibtiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(KeepError);
    });
}

class TiffRows : public RowSource {
public:
    explicit TiffRows(SharedBytes bytes) : bytes_(std::move(bytes))
    {
        QuietLibtiff();
        file_ = MemoryFile{bytes_->Data(), bytes_->Size(), 0, {}};
        tif_ = TIFFClientOpen("picture", "rm", &file_, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                              MemoryMap, MemoryUnmap);
        if (!tif_) throw PlatformError(Reason("cannot read the file"));
        try {
            Open();
        } catch (...) {
            TIFFClose(tif_);
            throw;
        }
    }
    ~TiffRows() override { TIFFClose(tif_); }

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        for (int i = 0; i < count; ++i, ++next_) {
            if (!whole_.Empty()) {
                std::memcpy(rows[i], whole_.Row(next_), static_cast<std::size_t>(width_) * 4);
                continue;
            }
            if (next_ >= blockTop_ + blockRows_) LoadBlock(next_);
            ConvertRow(block_.data() + static_cast<std::size_t>(next_ - blockTop_) * rowBytes_, rows[i]);
        }
    }

private:
    std::string Reason(const std::string& fallback) const
    {
        return "TIFF error: " + (file_.message.empty() ? fallback : file_.message);
    }

    void Open()
    {
        std::uint32_t width = 0, height = 0;
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height) ||
            width == 0 || height == 0)
            throw PlatformError(Reason("no picture size"));
        if (std::uint64_t{width} * height > static_cast<std::uint64_t>(kMaxPicturePixels))
            throw PlatformError("TIFF picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels (at most " + std::to_string(kMaxPicturePixels) + ")");
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        std::uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        const bool hasPhotometric = TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
        const bool gray = hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                          samples >= 1;
        const bool rgb = hasPhotometric && photometric == PHOTOMETRIC_RGB && samples >= 3;
        if ((gray || rgb) && (bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT) {
            samples_ = samples;
            sampleBytes_ = bits / 8;
            colorSamples_ = rgb ? 3 : 1;
            invert_ = photometric == PHOTOMETRIC_MINISWHITE;
            rowBytes_ = static_cast<std::size_t>(width_) * samples_ * sampleBytes_;
            OpenBlocks();
        } else {
            ReadWhole();
        }
    }

    // Strips or rows of tiles, each read whole when its first row is asked for.
    void OpenBlocks()
    {
        tiled_ = TIFFIsTiled(tif_);
        if (tiled_) {
            std::uint32_t tileWidth = 0, tileHeight = 0;
            if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight) ||
                tileWidth == 0 || tileHeight == 0)
                throw PlatformError(Reason("no tile size"));
            tileWidth_ = tileWidth;
            rowsPerBlock_ = static_cast<int>(std::min<std::uint32_t>(tileHeight, static_cast<std::uint32_t>(height_)));
            const std::uint64_t tileBytes = TIFFTileSize64(tif_);
            if (tileBytes == 0 || tileBytes != std::uint64_t{tileWidth} * tileHeight * samples_ * sampleBytes_ ||
                tileBytes > kMaxBlockBytes)
                throw PlatformError(Reason("tiles too large"));
            tile_.resize(static_cast<std::size_t>(tileBytes));
        } else {
            std::uint32_t rowsPerStrip = 0;
            TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            rowsPerBlock_ = static_cast<int>(std::min<std::uint32_t>(std::max<std::uint32_t>(rowsPerStrip, 1),
                                                                      static_cast<std::uint32_t>(height_)));
        }
        const std::uint64_t blockBytes = std::uint64_t{rowBytes_} * static_cast<std::uint64_t>(rowsPerBlock_);
        if (blockBytes > kMaxBlockBytes) throw PlatformError(Reason("strips too large"));
        block_.resize(static_cast<std::size_t>(blockBytes));
    }

    void LoadBlock(int row)
    {
        const int index = row / rowsPerBlock_;
        blockTop_ = index * rowsPerBlock_;
        blockRows_ = std::min(rowsPerBlock_, height_ - blockTop_);
        const std::size_t needed = static_cast<std::size_t>(blockRows_) * rowBytes_;
        if (!tiled_) {
            const tmsize_t got = TIFFReadEncodedStrip(tif_, static_cast<std::uint32_t>(index), block_.data(),
                                                      static_cast<tmsize_t>(needed));
            if (got < 0 || static_cast<std::size_t>(got) < needed) Broken(Reason("a strip cannot be read"));
            return;
        }
        const std::size_t pixelBytes = static_cast<std::size_t>(samples_) * sampleBytes_;
        const std::size_t tileRowBytes = static_cast<std::size_t>(tileWidth_) * pixelBytes;
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width_); x += tileWidth_) {
            const ttile_t tile = TIFFComputeTile(tif_, x, static_cast<std::uint32_t>(blockTop_), 0, 0);
            if (TIFFReadEncodedTile(tif_, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0)
                Broken(Reason("a tile cannot be read"));
            const std::size_t columns = std::min<std::size_t>(tileWidth_, static_cast<std::size_t>(width_) - x);
            for (int y = 0; y < blockRows_; ++y)
                std::memcpy(block_.data() + static_cast<std::size_t>(y) * rowBytes_ + x * pixelBytes,
                            tile_.data() + static_cast<std::size_t>(y) * tileRowBytes, columns * pixelBytes);
        }
    }

    [[noreturn]] void Broken(const std::string& message)
    {
        blockRows_ = 0;
        throw PlatformError(message);
    }

    void ConvertRow(const std::uint8_t* in, std::uint32_t* out) const
    {
        const int step = samples_;
        for (int x = 0; x < width_; ++x) {
            std::uint32_t c[3] = {0, 0, 0};
            for (int s = 0; s < colorSamples_; ++s) {
                const std::size_t at = (static_cast<std::size_t>(x) * step + s) * sampleBytes_;
                std::uint32_t v = in[at];
                if (sampleBytes_ == 2) {
                    std::uint16_t wide;
                    std::memcpy(&wide, in + at, 2);  // libtiff gives samples in the machine's order
                    v = (std::uint32_t{wide} + 128) / 257;
                }
                c[s] = invert_ ? 255 - v : v;
            }
            if (colorSamples_ == 1) c[1] = c[2] = c[0];
            out[x] = c[0] << 16 | c[1] << 8 | c[2];
        }
    }

    void ReadWhole()
    {
        char reason[1024] = "";
        if (!TIFFRGBAImageOK(tif_, reason)) throw PlatformError(std::string("TIFF error: ") + reason);
        whole_.SetSizeForOverwrite(width_, height_);
        auto* raster = whole_.MutableRow(0);
        if (!TIFFReadRGBAImageOriented(tif_, static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_),
                                       raster, ORIENTATION_TOPLEFT, 0))
            throw PlatformError(Reason("the picture cannot be read"));
        const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint32_t p = raster[i];
            raster[i] = TIFFGetR(p) << 16 | TIFFGetG(p) << 8 | TIFFGetB(p);
        }
    }

    static constexpr std::uint64_t kMaxBlockBytes = std::uint64_t{1} << 31;

    SharedBytes bytes_;
    MemoryFile file_{};
    TIFF* tif_ = nullptr;
    TBitmap whole_;
    int width_ = 0;
    int height_ = 0;
    int samples_ = 1;
    int sampleBytes_ = 1;
    int colorSamples_ = 1;
    bool invert_ = false;
    bool tiled_ = false;
    std::uint32_t tileWidth_ = 0;
    std::size_t rowBytes_ = 0;
    int rowsPerBlock_ = 1;
    int blockTop_ = 0;
    int blockRows_ = 0;
    int next_ = 0;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> tile_;
};

}  // namespace

std::unique_ptr<RowSource> OpenTiffRows(SharedBytes bytes) { return std::make_unique<TiffRows>(std::move(bytes)); }

}  // namespace zorvel::formats
