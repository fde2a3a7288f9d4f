#include "formats/PngReader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::formats {

namespace {

// libpng reports a fatal error by longjmp; the Protected* functions below
// hold no C++ objects, so the jump skips no destructor. The message is kept
// here and thrown once the jump has landed.
struct PngState {
    png_structp png;
    png_infop info;
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    char message[256];
};

extern "C" void PngFail(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

extern "C" void PngIgnoreWarning(png_structp, png_const_charp) {}

extern "C" void PngReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (count > state->size - state->position) png_error(png, "the file is cut short");
    std::memcpy(out, state->data + state->position, count);
    state->position += count;
}

constexpr int kPasses = 7;

// What decoding takes for each row: every libpng reader keeps two rows of
// the widest pixels its transformations make (4 bytes, 8 from 16-bit
// samples) and its inflater, one reader for each pass that holds pixels; an
// interlaced picture's passes are gathered through a row of our own.
std::int64_t RowMemory(std::uint32_t width, std::uint32_t height, int bitDepth, bool interlaced)
{
    int decoders = 1;
    if (interlaced) {
        decoders = 0;
        for (int pass = 0; pass < kPasses; ++pass)
            if (PNG_PASS_COLS(width, pass) != 0 && PNG_PASS_ROWS(height, pass) != 0) ++decoders;
    }
    const std::int64_t pixelBytes = bitDepth == 16 ? 8 : 4;
    const std::int64_t perDecoder = 2 * (std::int64_t{width} + 8) * pixelBytes + (std::int64_t{64} << 10);
    return decoders * perDecoder + (interlaced ? std::int64_t{width} * 4 : 0);
}

// Reads the header and sets the transformations to 8-bit B, G, R, 0. Returns
// 0, or 1 after an error, 2 for a picture over the size limit, 3 for rows
// too wide to decode (checked before libpng makes its rows). An interlaced
// picture's rows come pass by pass, each pass's rows as a picture of their own.
int OpenProtected(PngState* s, png_uint_32* width, png_uint_32* height, int* interlace)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    png_set_read_fn(s->png, s, PngReadBytes);
    // Any shape up to kMaxPicturePixels is allowed, checked below.
    png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
    png_read_info(s->png, s->info);
    *width = png_get_image_width(s->png, s->info);
    *height = png_get_image_height(s->png, s->info);
    if (std::uint64_t{*width} * *height > static_cast<std::uint64_t>(kMaxPicturePixels)) return 2;
    *interlace = png_get_interlace_type(s->png, s->info);
    if (RowMemory(*width, *height, png_get_bit_depth(s->png, s->info), *interlace != PNG_INTERLACE_NONE) >
        static_cast<std::int64_t>(kMaxPngRowMemory))
        return 3;
    const int colorType = png_get_color_type(s->png, s->info);
    png_set_expand(s->png);
    if (png_get_bit_depth(s->png, s->info) == 16) png_set_scale_16(s->png);
    png_set_strip_alpha(s->png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s->png);
    png_set_bgr(s->png);
    png_set_filler(s->png, 0, PNG_FILLER_AFTER);
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != std::size_t{*width} * 4) png_error(s->png, "unexpected row layout");
    return 0;
}

// Decodes the next count rows; a null row is decoded and dropped.
int ReadRowsProtected(PngState* s, std::uint32_t* const* rows, int count)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    for (int i = 0; i < count; ++i) png_read_row(s->png, rows ? reinterpret_cast<png_bytep>(rows[i]) : nullptr, nullptr);
    return 0;
}

int SkipRowsProtected(PngState* s, std::int64_t count)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    for (std::int64_t i = 0; i < count; ++i) png_read_row(s->png, nullptr, nullptr);
    return 0;
}

// One libpng reader of the file, at its own place in the data.
class Decoder {
public:
    Decoder(const std::uint8_t* data, std::size_t size)
    {
        state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, PngFail, PngIgnoreWarning);
        if (!state_.png) throw PlatformError("PNG error: out of memory");
        state_.info = png_create_info_struct(state_.png);
        if (!state_.info) {
            png_destroy_read_struct(&state_.png, nullptr, nullptr);
            throw PlatformError("PNG error: out of memory");
        }
        state_.data = data;
        state_.size = size;
    }
    ~Decoder() { png_destroy_read_struct(&state_.png, &state_.info, nullptr); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    PngState* State() { return &state_; }
    std::string Error() const { return std::string("PNG error: ") + state_.message; }

    // Decodes the next count rows.
    void Read(std::uint32_t* const* rows, int count)
    {
        if (ReadRowsProtected(&state_, rows, count) != 0) throw PlatformError(Error());
    }
    void Skip(std::int64_t count)
    {
        if (SkipRowsProtected(&state_, count) != 0) throw PlatformError(Error());
    }

private:
    PngState state_{};
};

class PngRows : public RowSource {
public:
    explicit PngRows(SharedBytes bytes) : bytes_(std::move(bytes))
    {
        png_uint_32 width = 0, height = 0;
        int interlace = PNG_INTERLACE_NONE;
        auto first = OpenDecoder(&width, &height, &interlace);
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        if (interlace == PNG_INTERLACE_NONE) {
            decoders_.push_back(std::move(first));
            return;
        }
        // Adam7 stores the picture as seven smaller ones, one after the
        // other, each holding some of every eighth row. A reader for each
        // pass, at its own place in the data, gives the rows top down: the
        // reader of a later pass first decodes and drops the earlier passes.
        // Each keeps one row, so the whole picture is never held.
        std::int64_t before = 0;
        decoders_.resize(kPasses);
        for (int pass = 0; pass < kPasses; ++pass) {
            if (PassColumns(pass) == 0 || PassRows(pass) == 0) continue;
            decoders_[pass] = pass == 0 ? std::move(first) : OpenDecoder(&width, &height, &interlace);
            skip_[pass] = before;
            before += PassRows(pass);
        }
        passRow_.resize(static_cast<std::size_t>(width_));
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        if (!error_.empty()) throw PlatformError(error_);
        if (count <= 0) return;
        try {
            if (decoders_.size() == 1) {
                decoders_[0]->Read(rows, count);
            } else {
                for (int i = 0; i < count; ++i) ReadInterlacedRow(next_ + i, rows[i]);
            }
        } catch (const PlatformError& error) {
            error_ = error.what();
            throw;
        }
        next_ += count;
    }

private:
    std::unique_ptr<Decoder> OpenDecoder(png_uint_32* width, png_uint_32* height, int* interlace)
    {
        auto decoder = std::make_unique<Decoder>(bytes_->Data(), bytes_->Size());
        const int opened = OpenProtected(decoder->State(), width, height, interlace);
        if (opened == 2)
            throw PlatformError("PNG picture too large: " + std::to_string(*width) + " x " + std::to_string(*height) +
                                " pixels (at most " + std::to_string(kMaxPicturePixels) + ")");
        if (opened == 3)
            throw PlatformError("PNG picture too wide: " + std::to_string(*width) + " pixels a row" +
                                (*interlace != PNG_INTERLACE_NONE ? ", interlaced," : "") + " need more than " +
                                std::to_string(kMaxPngRowMemory >> 20) + " MiB to decode");
        if (opened != 0) throw PlatformError(decoder->Error());
        return decoder;
    }

    int PassColumns(int pass) const { return static_cast<int>(PNG_PASS_COLS(png_uint_32(width_), pass)); }
    int PassRows(int pass) const { return static_cast<int>(PNG_PASS_ROWS(png_uint_32(height_), pass)); }

    // Row y gathered from the passes that hold some of its pixels; each
    // pass's rows are asked for in order.
    void ReadInterlacedRow(int y, std::uint32_t* out)
    {
        for (int pass = 0; pass < kPasses; ++pass) {
            Decoder* decoder = decoders_[pass].get();
            const int top = PNG_PASS_START_ROW(pass);
            if (!decoder || y < top || (y - top) % PNG_PASS_ROW_OFFSET(pass) != 0) continue;
            if (skip_[pass] > 0) {
                decoder->Skip(skip_[pass]);
                skip_[pass] = 0;
            }
            const int left = PNG_PASS_START_COL(pass);
            const int step = PNG_PASS_COL_OFFSET(pass);
            if (step == 1) {
                decoder->Read(&out, 1);  // the last pass holds whole rows
                continue;
            }
            std::uint32_t* row = passRow_.data();
            decoder->Read(&row, 1);
            const int columns = PassColumns(pass);
            for (int k = 0; k < columns; ++k) out[left + k * step] = row[k];
        }
    }

    SharedBytes bytes_;
    std::vector<std::unique_ptr<Decoder>> decoders_;
    std::int64_t skip_[kPasses] = {};
    std::vector<std::uint32_t> passRow_;
    std::string error_;
    int width_ = 0;
    int height_ = 0;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(SharedBytes bytes) { return std::make_unique<PngRows>(std::move(bytes)); }

ReadingFacts PngReadingFacts(const InputFile& file)
{
    // The signature, then the header chunk: length, "IHDR", width, height,
    // bit depth, colour type, compression, filter, interlace.
    std::uint8_t start[33] = {};
    if (file.Size() < sizeof start) throw PlatformError("PNG error: the file is cut short");
    file.ReadAt(0, start, sizeof start);
    if (png_sig_cmp(start, 0, 8) != 0 || std::memcmp(start + 12, "IHDR", 4) != 0)
        throw PlatformError("PNG error: not a PNG file");
    const auto be32 = [&](int at) {
        return std::uint32_t{start[at]} << 24 | std::uint32_t{start[at + 1]} << 16 | std::uint32_t{start[at + 2]} << 8 |
               start[at + 3];
    };
    const std::uint32_t width = be32(16);
    const std::uint32_t height = be32(20);
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) throw PlatformError("PNG error: bad picture size");
    const std::int64_t held = static_cast<std::int64_t>(file.Size()) + RowMemory(width, height, start[24], start[28] != 0);
    return ReadingFacts{static_cast<int>(width), static_cast<int>(height), held};
}

}  // namespace zorvel::formats
