/*
 * Reads a TIFF's first directory through libtiff. libtiff is fed either from bytes already in
 * memory or, when only the layout is wanted, from positioned reads of the file. TiffPicture opens
 * the directory, refuses sizes and strip or tile offsets that do not fit, and picks one of the
 * routes along with the buffer sizes it needs; held_ sums those buffers. TiffRows decodes a block
 * (a strip, one row, or a row of tiles) whenever the next row lies past the current block, and
 * packs each row as 0xRRGGBB. ReadRows hands out rows strictly from the top down, continuing where
 * the last call stopped. TiffReadingFacts builds only the TiffPicture, to report the picture's
 * size and the memory reading it takes.
 */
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

// The file as libtiff reads it, read-only: from memory, or by position from
// the file when only its layout is asked for. libtiff's messages for this
// file land in message.
struct TiffFile {
    // Null when libtiff reads through file instead; TiffMap then offers no mapping.
    const std::uint8_t* data;
    const InputFile* file;
    std::uint64_t size;
    // libtiff's seeks set this position and its reads advance it. It may be set past size, where
    // reads return 0.
    toff_t position;
    std::string message;
};

// Copies at most the bytes left after position, so a read near the end is short rather than
// failing: with size 100, position 90 and count 50 it gives 10. At or past the end it returns 0. A
// short read from the file returns -1, which libtiff takes as an error.
extern "C" tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t count)
{
    auto* file = static_cast<TiffFile*>(handle);
    if (count <= 0 || file->position >= file->size) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), file->size - file->position));
    if (file->data) {
        std::memcpy(out, file->data + file->position, n);
    } else {
        int error = 0;
        if (file->file->ReadUpTo(file->position, static_cast<std::uint8_t*>(out), n, error) != n) return -1;
    }
    file->position += n;
    return static_cast<tmsize_t>(n);
}
// The file is opened with mode "r", so no write is expected; this reports 0 bytes written.
extern "C" tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return 0; }
// SEEK_SET counts from 0, SEEK_CUR from the position and SEEK_END from size. The new position is
// not checked against size.
extern "C" toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TiffFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = file->size;
    file->position = base + offset;
    return file->position;
}
// TiffFile only points at the bytes or the InputFile, so closing releases nothing here.
extern "C" int TiffCloseFile(thandle_t) { return 0; }
extern "C" toff_t TiffSize(thandle_t handle) { return static_cast<TiffFile*>(handle)->size; }
// libtiff decodes strips straight from the bytes in memory, without a copy.
extern "C" int TiffMap(thandle_t handle, void** base, toff_t* size)
{
    auto* file = static_cast<TiffFile*>(handle);
    // With no bytes in memory, returning 0 tells libtiff the file cannot be mapped, so it reads
    // strips through TiffRead.
    if (!file->data) return 0;
    *base = const_cast<std::uint8_t*>(file->data);
    *size = file->size;
    return 1;
}
extern "C" void TiffUnmap(thandle_t, void*, toff_t) {}

// libtiff passes each file's client data (our TiffFile) to this handler.
extern "C" void KeepError(thandle_t handle, const char* module, const char* format, va_list arguments)
{
    // Messages not tied to a file come with a null handle and are dropped.
    if (!handle) return;
    auto* file = static_cast<TiffFile*>(handle);
    if (!file->message.empty()) return;  // the first error is the cause
    char text[256];
    // The text is cut at 255 characters.
    std::vsnprintf(text, sizeof text, format, arguments);
    file->message = module && *module ? std::string(module) + ": " + text : std::string(text);
}

// Turns off libtiff's default handlers, which print to standard error, and routes errors to
// KeepError; warnings go nowhere. call_once sets this exactly once, even when pictures are opened
// from several threads at the same time.
void QuietLibtiff()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(KeepError);
    });
}

// Strips larger than this are read a row at a time.
constexpr std::uint64_t kPieceBytes = std::uint64_t{16} << 20;
// One MiB is added to every held_ over the buffers counted.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// How the picture's rows are read.
enum class Route {
    Strips,      // gray or RGB samples, a strip at a time
    Scanlines,   // gray or RGB samples of large strips, a row at a time
    Tiles,       // gray or RGB samples, a row of tiles at a time
    RgbaStrips,  // any other kind, through libtiff's RGBA reader a strip at a time
    RgbaRows,    // the same for large strips, a row at a time
    RgbaTiles,   // the same in tiles, a row of tiles at a time
};

// The picture's first directory, open in libtiff, and how its rows are read.
class TiffPicture {
public:
    // QuietLibtiff runs before the open so that errors from opening already land in file_.message.
    // file_ is filled before TIFFClientOpen because its address is the handle libtiff keeps, which
    // is also why the class cannot be copied. A throw from Plan closes libtiff here, since the
    // destructor does not run when a constructor throws.
    TiffPicture(const std::uint8_t* data, const InputFile* source, std::uint64_t size)
    {
        QuietLibtiff();
        file_ = TiffFile{data, source, size, 0, {}};
        tif_ = TIFFClientOpen("picture", "r", &file_, TiffRead, TiffWrite, TiffSeek, TiffCloseFile, TiffSize, TiffMap,
                              TiffUnmap);
        if (!tif_) throw PlatformError(Reason("cannot read the file"));
        try {
            Plan();
        } catch (...) {
            End();
            throw;
        }
    }
    ~TiffPicture() { End(); }
    TiffPicture(const TiffPicture&) = delete;
    TiffPicture& operator=(const TiffPicture&) = delete;

    // Uses the first message libtiff gave for this file, or fallback when it gave none.
    std::string Reason(const std::string& fallback) const
    {
        return "TIFF error: " + (file_.message.empty() ? fallback : file_.message);
    }

    TIFF* tif_ = nullptr;
    // Begun only by PlanRgba, for strips too large to read whole; End ends it.
    TIFFRGBAImage rgba_{};
    bool rgbaBegun_ = false;
    Route route_ = Route::Strips;
    int width_ = 0;
    int height_ = 0;
    // samples_ counts every sample of a pixel, extra ones such as alpha included; colorSamples_
    // counts only the 1 or 3 that are shown. ConvertRow steps by the first and reads the second.
    int samples_ = 1;
    int sampleBytes_ = 1;
    int colorSamples_ = 1;
    bool invert_ = false;
    std::uint32_t tileWidth_ = 0;
    std::size_t rowBytes_ = 0;  // a row of samples, or of RGBA words
    // Rows per strip, per tile, or 1 on the row-at-a-time routes; block_ holds this many rows.
    int rowsPerBlock_ = 1;
    std::uint64_t held_ = 0;  // the buffers the reading takes, libtiff's too

private:
    // Can run more than once: each handle is cleared after it is released.
    void End()
    {
        if (rgbaBegun_) TIFFRGBAImageEnd(&rgba_);
        rgbaBegun_ = false;
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
    }

    void Plan()
    {
        std::uint32_t width = 0, height = 0;
        if (!TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height) ||
            width == 0 || height == 0)
            throw PlatformError(Reason("no picture size"));
        // The product is taken in 64 bits, so two 32-bit sizes cannot wrap before the check.
        if (std::uint64_t{width} * height > static_cast<std::uint64_t>(kMaxPicturePixels))
            throw PlatformError("TIFF picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels (at most " + std::to_string(kMaxPicturePixels) + ")");
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        // Runs before anything sizes a buffer from the header.
        CheckDataWithinFile();
        std::uint16_t bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, photometric = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        // Photometric is read without a default, so a file lacking it never takes the sample
        // routes.
        const bool hasPhotometric = TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
        const bool gray = hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                          samples >= 1;
        const bool rgb = hasPhotometric && photometric == PHOTOMETRIC_RGB && samples >= 3;
        // Only 8 or 16-bit unsigned, interleaved gray or RGB takes the sample routes; everything
        // else goes through libtiff's RGBA reader. For 8-bit RGB with alpha, samples_ is 4 and
        // colorSamples_ is 3, so a row of 100 pixels takes 400 bytes.
        if ((gray || rgb) && (bits == 8 || bits == 16) && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT) {
            samples_ = samples;
            sampleBytes_ = bits / 8;
            colorSamples_ = rgb ? 3 : 1;
            invert_ = photometric == PHOTOMETRIC_MINISWHITE;
            rowBytes_ = static_cast<std::size_t>(width_) * samples_ * sampleBytes_;
            PlanSamples();
        } else {
            PlanRgba(planar == PLANARCONFIG_CONTIG);
        }
    }

    // Every strip's or tile's data must lie within the file: a header that
    // says otherwise fails here, before any buffer is sized by it.
    void CheckDataWithinFile()
    {
        const bool tiled = TIFFIsTiled(tif_);
        const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif_) : TIFFNumberOfStrips(tif_);
        if (count == 0) throw PlatformError(Reason("no picture data"));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t offset = TIFFGetStrileOffset(tif_, i);
            const std::uint64_t bytes = TIFFGetStrileByteCount(tif_, i);
            // Written as bytes > size - offset so that offset + bytes cannot wrap: in a 1000-byte
            // file, offset 900 with 200 bytes fails.
            if (offset > file_.size || bytes > file_.size - offset)
                throw PlatformError("TIFF error: the data of " + std::string(tiled ? "tile " : "strip ") +
                                    std::to_string(i) + " lies past the end of the file");
        }
    }

    std::uint32_t RowsPerStrip() const
    {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // When the tag is missing, libtiff's default is the largest 32-bit value, so the clamp
        // makes the whole picture one strip; 0 is lifted to 1.
        return std::min<std::uint32_t>(std::max<std::uint32_t>(rowsPerStrip, 1), static_cast<std::uint32_t>(height_));
    }

    // A row read by itself, of samples and of RGBA words, may take at most
    // kMaxTiffRowMemory.
    void CheckRow(std::uint64_t bytes) const
    {
        if (bytes > kMaxTiffRowMemory)
            throw PlatformError("TIFF picture too wide: " + std::to_string(width_) + " pixels a row need more than " +
                                std::to_string(kMaxTiffRowMemory >> 20) + " MiB to decode");
    }

    // The tile size; a row of tiles whose buffers would take more than
    // kMaxTiffTileMemory is refused.
    void PlanTiles(std::uint64_t tileBuffers, std::uint64_t pixelBytes)
    {
        // held is one tile buffer plus a block of rowsPerBlock_ full picture rows. For 8-bit RGB
        // tiles of 256 x 256 in a picture 10000 wide, that is 196608 + 30000 * 256 = 7876608
        // bytes.
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (!TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth) || !TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight) ||
            tileWidth == 0 || tileHeight == 0)
            throw PlatformError(Reason("no tile size"));
        tileWidth_ = tileWidth;
        // A tile taller than the picture gives a block of only the picture's rows.
        rowsPerBlock_ = static_cast<int>(std::min<std::uint32_t>(tileHeight, static_cast<std::uint32_t>(height_)));
        const std::uint64_t row = std::uint64_t{static_cast<std::uint32_t>(width_)} * pixelBytes;
        const std::uint64_t held = tileBuffers + row * static_cast<std::uint64_t>(rowsPerBlock_);
        // A tile buffer of zero means libtiff could not size a tile, and is refused too.
        if (tileBuffers == 0 || held > kMaxTiffTileMemory)
            throw PlatformError("TIFF tiles too large: tiles of " + std::to_string(tileWidth) + " x " +
                                std::to_string(tileHeight) + " pixels in a picture " + std::to_string(width_) +
                                " wide need more than " + std::to_string(kMaxTiffTileMemory >> 20) + " MiB to decode");
        held_ = held + kMiB;
    }

    void PlanSamples()
    {
        const std::uint64_t pixelBytes = static_cast<std::uint64_t>(samples_) * sampleBytes_;
        if (TIFFIsTiled(tif_)) {
            route_ = Route::Tiles;
            const std::uint64_t tileBytes = TIFFTileSize64(tif_);
            std::uint32_t tileWidth = 0, tileHeight = 0;
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight);
            // LoadTiles copies rows out of a tile at a stride of tileWidth times the pixel's
            // bytes, so a decoded tile of any other size is refused.
            if (tileBytes != std::uint64_t{tileWidth} * tileHeight * pixelBytes) throw PlatformError(Reason("unexpected tile layout"));
            PlanTiles(tileBytes, pixelBytes);
            return;
        }
        rowsPerBlock_ = static_cast<int>(RowsPerStrip());
        // A strip of more than 16 MiB goes row by row: 8-bit RGB 4000 wide with 2000 rows a strip
        // takes 24000000 bytes and is read by scanline.
        if (rowBytes_ * static_cast<std::uint64_t>(rowsPerBlock_) > kPieceBytes) {
            route_ = Route::Scanlines;
            rowsPerBlock_ = 1;
            // TIFFReadScanline fills block_, which holds exactly rowBytes_.
            if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)) != rowBytes_) throw PlatformError(Reason("unexpected row layout"));
            CheckRow(rowBytes_);
        } else {
            route_ = Route::Strips;
        }
        // held_ counts one whole strip for Strips, and one row for Scanlines.
        held_ = rowBytes_ * static_cast<std::uint64_t>(rowsPerBlock_) + kMiB;
    }

    void PlanRgba(bool contiguous)
    {
        char reason[1024] = "";
        // Kinds that libtiff's RGBA reader cannot show fail here with its reason.
        if (!TIFFRGBAImageOK(tif_, reason)) throw PlatformError(std::string("TIFF error: ") + reason);
        rowBytes_ = static_cast<std::size_t>(width_) * 4;
        std::uint16_t samples = 1;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
        // libtiff's RGBA reader decodes a strip or tile whole, each plane of
        // separate ones.
        const std::uint64_t planes = contiguous ? 1 : samples;
        if (TIFFIsTiled(tif_)) {
            route_ = Route::RgbaTiles;
            std::uint32_t tileWidth = 0, tileHeight = 0;
            TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tileHeight);
            // Tiles larger than the bound in pixels are refused there before
            // their bytes are counted.
            if (std::uint64_t{tileWidth} * tileHeight > kMaxTiffTileMemory) PlanTiles(kMaxTiffTileMemory + 1, 4);
            const std::uint64_t raster = std::uint64_t{tileWidth} * tileHeight * 4;
            // The count is the tile's RGBA raster plus one encoded tile per plane.
            PlanTiles(raster + planes * static_cast<std::uint64_t>(TIFFTileSize64(tif_)), 4);
            return;
        }
        rowsPerBlock_ = static_cast<int>(RowsPerStrip());
        const std::uint64_t strip = rowBytes_ * static_cast<std::uint64_t>(rowsPerBlock_);
        const std::uint64_t samplesOfStrip = planes * static_cast<std::uint64_t>(TIFFStripSize64(tif_));
        // A strip whose RGBA raster and encoded samples fit in 16 MiB is read whole.
        if (strip + samplesOfStrip <= kPieceBytes) {
            route_ = Route::RgbaStrips;
            held_ = strip + samplesOfStrip + kMiB;
            return;
        }
        // Large strips: a row of samples at a time, turned into RGBA by the
        // reader's own conversion. Subsampled YCbCr comes in blocks of rows.
        if (!TIFFRGBAImageBegin(&rgba_, tif_, 0, reason)) throw PlatformError(std::string("TIFF error: ") + reason);
        rgbaBegun_ = true;
        std::uint16_t horizontal = 1, vertical = 1;
        TIFFGetFieldDefaulted(tif_, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
        const bool blocks = rgba_.photometric == PHOTOMETRIC_YCBCR && (horizontal != 1 || vertical != 1);
        // Separate planes, subsampled YCbCr, or a reader with no contiguous put routine cannot be
        // converted a row at a time. Such strips are read whole, up to kMaxTiffTileMemory.
        if (!contiguous || blocks || !rgba_.put.contig) {
            if (strip + samplesOfStrip > kMaxTiffTileMemory)
                throw PlatformError("TIFF strips too large: strips of " + std::to_string(rowsPerBlock_) +
                                    " rows in a picture " + std::to_string(width_) + " wide need more than " +
                                    std::to_string(kMaxTiffTileMemory >> 20) + " MiB to decode");
            route_ = Route::RgbaStrips;
            held_ = strip + samplesOfStrip + kMiB;
            return;
        }
        route_ = Route::RgbaRows;
        rowsPerBlock_ = 1;
        // A row on this route takes its RGBA words in block_ and its raw scanline in tile_.
        CheckRow(rowBytes_ + static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)));
        held_ = rowBytes_ + static_cast<std::uint64_t>(TIFFScanlineSize64(tif_)) + kMiB;
    }

    TiffFile file_{};
};

class TiffRows : public RowSource {
public:
    // bytes_ is declared before picture_, so it is set first, and picture_ reads from bytes this
    // object keeps alive.
    explicit TiffRows(SharedBytes bytes) : bytes_(std::move(bytes)), picture_(bytes_->Data(), nullptr, bytes_->Size())
    {
        const TiffPicture& p = picture_;
        // block_ holds one block. tile_ holds a raw tile on Tiles, a tile's RGBA raster on
        // RgbaTiles and a raw scanline on RgbaRows; the other routes leave it empty.
        block_.resize(p.rowBytes_ * static_cast<std::size_t>(p.rowsPerBlock_));
        switch (p.route_) {
        case Route::Tiles: tile_.resize(static_cast<std::size_t>(TIFFTileSize64(p.tif_))); break;
        case Route::RgbaTiles: {
            std::uint32_t tileWidth = 0, tileHeight = 0;
            TIFFGetField(p.tif_, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(p.tif_, TIFFTAG_TILELENGTH, &tileHeight);
            tile_.resize(std::size_t{tileWidth} * tileHeight * 4);
            break;
        }
        case Route::RgbaRows: tile_.resize(static_cast<std::size_t>(TIFFScanlineSize64(p.tif_))); break;
        default: break;
        }
    }

    int Width() const override { return picture_.width_; }
    int Height() const override { return picture_.height_; }

    // Each call continues from next_; a row past the loaded block loads the block holding it.
    // blockRows_ starts at 0, so the first row always loads.
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        const bool rgba = picture_.route_ == Route::RgbaStrips || picture_.route_ == Route::RgbaTiles ||
                          picture_.route_ == Route::RgbaRows;
        for (int i = 0; i < count; ++i, ++next_) {
            if (next_ >= blockTop_ + blockRows_) LoadBlock(next_);
            int r = next_ - blockTop_;
            // libtiff's RGBA strips come bottom row first.
            if (picture_.route_ == Route::RgbaStrips) r = blockRows_ - 1 - r;
            const std::uint8_t* row = block_.data() + static_cast<std::size_t>(r) * picture_.rowBytes_;
            if (rgba) {
                ConvertRgbaRow(reinterpret_cast<const std::uint32_t*>(row), rows[i]);
            } else {
                ConvertRow(row, rows[i]);
            }
        }
    }

private:
    void LoadBlock(int row)
    {
        const TiffPicture& p = picture_;
        // With height 100 and 16 rows a block, row 96 gives block 6, top 96 and 4 rows: the last,
        // partial strip.
        const int index = row / p.rowsPerBlock_;
        blockTop_ = index * p.rowsPerBlock_;
        blockRows_ = std::min(p.rowsPerBlock_, p.height_ - blockTop_);
        const std::size_t needed = static_cast<std::size_t>(blockRows_) * p.rowBytes_;
        switch (p.route_) {
        case Route::Strips: {
            const tmsize_t got = TIFFReadEncodedStrip(p.tif_, static_cast<std::uint32_t>(index), block_.data(),
                                                      static_cast<tmsize_t>(needed));
            // A strip that decodes to fewer bytes than its rows need fails, rather than leaving
            // old rows in block_.
            if (got < 0 || static_cast<std::size_t>(got) < needed) Broken("a strip cannot be read");
            return;
        }
        case Route::Scanlines:
            // block_ holds just this row, so r in ReadRows is always 0.
            if (TIFFReadScanline(p.tif_, block_.data(), static_cast<std::uint32_t>(row), 0) < 0) Broken("a strip cannot be read");
            return;
        case Route::RgbaRows: {
            if (TIFFReadScanline(p.tif_, tile_.data(), static_cast<std::uint32_t>(row), 0) < 0) Broken("a strip cannot be read");
            auto& image = const_cast<TIFFRGBAImage&>(p.rgba_);
            // libtiff's contiguous put routine turns the raw row in tile_ into width RGBA words in
            // block_. The const_cast is needed because picture_ is reached here through a const
            // reference.
            image.put.contig(&image, reinterpret_cast<std::uint32_t*>(block_.data()), 0, static_cast<std::uint32_t>(row),
                             static_cast<std::uint32_t>(p.width_), 1, 0, 0, tile_.data());
            return;
        }
        case Route::RgbaStrips:
            // TIFFReadRGBAStrip takes the strip's first row, not its index.
            if (!TIFFReadRGBAStrip(p.tif_, static_cast<std::uint32_t>(blockTop_), reinterpret_cast<std::uint32_t*>(block_.data())))
                Broken("a strip cannot be read");
            return;
        case Route::Tiles: LoadTiles(); return;
        case Route::RgbaTiles: LoadRgbaTiles(); return;
        }
    }

    void LoadTiles()
    {
        const TiffPicture& p = picture_;
        const std::size_t pixelBytes = static_cast<std::size_t>(p.samples_) * p.sampleBytes_;
        const std::size_t tileRowBytes = static_cast<std::size_t>(p.tileWidth_) * pixelBytes;
        // Each tile across the block's rows is decoded whole, and its first blockRows_ rows are
        // copied into its columns. The rightmost tile is cut to the picture: 1000 wide with
        // 256-wide tiles, the tile at 768 gives 232 columns.
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(p.width_); x += p.tileWidth_) {
            const ttile_t tile = TIFFComputeTile(p.tif_, x, static_cast<std::uint32_t>(blockTop_), 0, 0);
            if (TIFFReadEncodedTile(p.tif_, tile, tile_.data(), static_cast<tmsize_t>(tile_.size())) < 0)
                Broken("a tile cannot be read");
            const std::size_t columns = std::min<std::size_t>(p.tileWidth_, static_cast<std::size_t>(p.width_) - x);
            for (int y = 0; y < blockRows_; ++y)
                std::memcpy(block_.data() + static_cast<std::size_t>(y) * p.rowBytes_ + x * pixelBytes,
                            tile_.data() + static_cast<std::size_t>(y) * tileRowBytes, columns * pixelBytes);
        }
    }

    // libtiff's RGBA tiles come bottom row first, the tile's last row at
    // the raster's top.
    void LoadRgbaTiles()
    {
        const TiffPicture& p = picture_;
        // The tile height comes from the raster's size, since the width is kept in tileWidth_.
        const std::size_t tileHeight = tile_.size() / 4 / p.tileWidth_;
        auto* raster = reinterpret_cast<std::uint32_t*>(tile_.data());
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(p.width_); x += p.tileWidth_) {
            if (!TIFFReadRGBATile(p.tif_, x, static_cast<std::uint32_t>(blockTop_), raster)) Broken("a tile cannot be read");
            const std::size_t columns = std::min<std::size_t>(p.tileWidth_, static_cast<std::size_t>(p.width_) - x);
            for (int y = 0; y < blockRows_; ++y)
                std::memcpy(block_.data() + static_cast<std::size_t>(y) * p.rowBytes_ + x * 4,
                            raster + (tileHeight - 1 - static_cast<std::size_t>(y)) * p.tileWidth_, columns * 4);
        }
    }

    [[noreturn]] void Broken(const std::string& fallback)
    {
        // With no rows loaded, the next ReadRows call loads the block again rather than serving a
        // partly read buffer.
        blockRows_ = 0;
        throw PlatformError(picture_.Reason(fallback));
    }

    // Packs each pixel as 0xRRGGBB, reading only colorSamples_ samples and stepping past any extra
    // ones; gray repeats its value in all three.
    void ConvertRow(const std::uint8_t* in, std::uint32_t* out) const
    {
        const TiffPicture& p = picture_;
        const int step = p.samples_;
        for (int x = 0; x < p.width_; ++x) {
            std::uint32_t c[3] = {0, 0, 0};
            for (int s = 0; s < p.colorSamples_; ++s) {
                const std::size_t at = (static_cast<std::size_t>(x) * step + s) * p.sampleBytes_;
                std::uint32_t v = in[at];
                if (p.sampleBytes_ == 2) {
                    std::uint16_t wide;
                    std::memcpy(&wide, in + at, 2);  // libtiff gives samples in the machine's order
                    // Rounds 16 bits to 8: 65535 gives (65535 + 128) / 257 = 255, and 32768 gives
                    // 128.
                    v = (std::uint32_t{wide} + 128) / 257;
                }
                // The inversion comes after scaling: 8-bit white-is-zero 10 becomes 245.
                c[s] = p.invert_ ? 255 - v : v;
            }
            if (p.colorSamples_ == 1) c[1] = c[2] = c[0];
            out[x] = c[0] << 16 | c[1] << 8 | c[2];
        }
    }

    void ConvertRgbaRow(const std::uint32_t* in, std::uint32_t* out) const
    {
        // The alpha libtiff packs with each pixel is dropped.
        for (int x = 0; x < picture_.width_; ++x) out[x] = TIFFGetR(in[x]) << 16 | TIFFGetG(in[x]) << 8 | TIFFGetB(in[x]);
    }

    SharedBytes bytes_;
    TiffPicture picture_;
    // blockTop_ and blockRows_ give the rows block_ holds; next_ is the picture row the next
    // ReadRows call hands out.
    int blockTop_ = 0;
    int blockRows_ = 0;
    int next_ = 0;
    std::vector<std::uint8_t> block_;
    std::vector<std::uint8_t> tile_;
};

}  // namespace

// The whole file is in memory, so libtiff maps its bytes.
std::unique_ptr<RowSource> OpenTiffRows(SharedBytes bytes) { return std::make_unique<TiffRows>(std::move(bytes)); }

ReadingFacts TiffReadingFacts(const InputFile& file)
{
    // Passing no bytes makes libtiff read the directory through the file's ReadUpTo, with no
    // mapping. Only Plan runs; no rows are decoded.
    const TiffPicture picture(nullptr, &file, file.Size());
    // The total is the file's bytes plus held_: 8-bit RGB 1000 wide in 16-row strips adds 48000
    // bytes and one MiB.
    return ReadingFacts{picture.width_, picture.height_,
                        static_cast<std::int64_t>(file.Size() + picture.held_)};
}

}  // namespace zorvel::formats
