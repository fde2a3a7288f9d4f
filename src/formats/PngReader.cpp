#include "formats/PngReader.h"

#include <csetjmp>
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

// Reads the header and sets the transformations to 8-bit B, G, R, 0. Returns
// 0, or 1 after an error, 2 for a picture over the size limit.
int OpenProtected(PngState* s, png_uint_32* width, png_uint_32* height, int* passes)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    png_set_read_fn(s->png, s, PngReadBytes);
    // Any shape up to kMaxPicturePixels is allowed, checked below.
    png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
    png_read_info(s->png, s->info);
    *width = png_get_image_width(s->png, s->info);
    *height = png_get_image_height(s->png, s->info);
    if (std::uint64_t{*width} * *height > static_cast<std::uint64_t>(kMaxPicturePixels)) return 2;
    const int colorType = png_get_color_type(s->png, s->info);
    png_set_expand(s->png);
    if (png_get_bit_depth(s->png, s->info) == 16) png_set_scale_16(s->png);
    png_set_strip_alpha(s->png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(s->png);
    png_set_bgr(s->png);
    png_set_filler(s->png, 0, PNG_FILLER_AFTER);
    *passes = png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    if (png_get_rowbytes(s->png, s->info) != std::size_t{*width} * 4) png_error(s->png, "unexpected row layout");
    return 0;
}

int ReadRowsProtected(PngState* s, std::uint32_t* const* rows, int count)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    for (int i = 0; i < count; ++i) png_read_row(s->png, reinterpret_cast<png_bytep>(rows[i]), nullptr);
    return 0;
}

int ReadImageProtected(PngState* s, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(s->png))) return 1;
    png_read_image(s->png, rows);
    return 0;
}

class PngRows : public RowSource {
public:
    explicit PngRows(SharedBytes bytes) : bytes_(std::move(bytes))
    {
        state_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, PngFail, PngIgnoreWarning);
        if (!state_.png) throw PlatformError("PNG error: out of memory");
        state_.info = png_create_info_struct(state_.png);
        if (!state_.info) {
            png_destroy_read_struct(&state_.png, nullptr, nullptr);
            throw PlatformError("PNG error: out of memory");
        }
        state_.data = bytes_->Data();
        state_.size = bytes_->Size();
        state_.position = 0;
        state_.message[0] = 0;
        png_uint_32 width = 0, height = 0;
        int passes = 1;
        const int opened = OpenProtected(&state_, &width, &height, &passes);
        if (opened == 2)
            Fail("PNG picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels (at most " + std::to_string(kMaxPicturePixels) + ")");
        if (opened != 0) Fail(std::string("PNG error: ") + state_.message);
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        if (passes > 1) {
            // Adam7 spreads every row over seven passes: decode it whole.
            whole_.SetSizeForOverwrite(width_, height_);
            std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
            for (int y = 0; y < height_; ++y) rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(whole_.MutableRow(y));
            if (ReadImageProtected(&state_, rows.data()) != 0) Fail(std::string("PNG error: ") + state_.message);
        }
    }
    ~PngRows() override { png_destroy_read_struct(&state_.png, &state_.info, nullptr); }

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        if (!error_.empty()) throw PlatformError(error_);
        if (count <= 0) return;
        if (!whole_.Empty()) {
            for (int i = 0; i < count; ++i)
                std::memcpy(rows[i], whole_.Row(next_ + i), static_cast<std::size_t>(width_) * 4);
        } else if (ReadRowsProtected(&state_, rows, count) != 0) {
            error_ = std::string("PNG error: ") + state_.message;
            throw PlatformError(error_);
        }
        next_ += count;
    }

private:
    [[noreturn]] void Fail(const std::string& message)
    {
        png_destroy_read_struct(&state_.png, &state_.info, nullptr);
        throw PlatformError(message);
    }

    SharedBytes bytes_;
    PngState state_{};
    TBitmap whole_;
    std::string error_;
    int width_ = 0;
    int height_ = 0;
    int next_ = 0;
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(SharedBytes bytes) { return std::make_unique<PngRows>(std::move(bytes)); }

}  // namespace zorvel::formats
