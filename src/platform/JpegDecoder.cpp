#include "platform/JpegDecoder.h"

#include <csetjmp>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It longjmps back into one of the Protected* functions below; those hold no
// C++ objects, so the jump skips no destructor. The exception is thrown only
// after the jump has landed.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void JumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a premature end of the data, a corrupt restart marker, ...) are
// neither printed nor fatal: libjpeg carries on as it would for djpeg.
extern "C" void IgnoreMessage(j_common_ptr, int) {}
extern "C" void IgnoreOutput(j_common_ptr) {}

// How the decoded rows become 0x00RRGGBB words.
enum class Output {
    Bgrx,  // libjpeg writes B,G,R,X straight into the picture; X is cleared after
    Rgb,   // three bytes a pixel through a row buffer
    Gray,  // one byte a pixel through a row buffer
    Cmyk,  // four bytes a pixel through a row buffer, converted to RGB
};

struct Session {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
};

// Rows handed to libjpeg per jpeg_read_scanlines call on the direct route.
constexpr int kRowBatch = 16;

int ReadHeaderProtected(Session* s, const std::uint8_t* data, std::size_t size)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_create_decompress(&s->cinfo);
    // jpeg_mem_src refuses an empty buffer itself (JERR_INPUT_EMPTY). The
    // cast serves libjpeg versions that declare the buffer non-const.
    jpeg_mem_src(&s->cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&s->cinfo, TRUE);
    return 0;
}

// CMYK is taken as Adobe applications write it, inverted (255 = no ink), so
// r = c * k / 255 rounded, and likewise for g and b. This is also what djpeg
// prints for a CMYK file when asked for a PPM.
inline std::uint32_t CmykToPixel(unsigned c, unsigned m, unsigned y, unsigned k)
{
    const unsigned r = (c * k + 127) / 255;
    const unsigned g = (m * k + 127) / 255;
    const unsigned b = (y * k + 127) / 255;
    return (r << 16) | (g << 8) | b;
}

void ExpandRow(Output output, const JSAMPLE* in, std::uint32_t* out, JDIMENSION width)
{
    switch (output) {
    case Output::Rgb:
        for (JDIMENSION x = 0; x < width; ++x, in += 3)
            out[x] = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        break;
    case Output::Gray:
        for (JDIMENSION x = 0; x < width; ++x) out[x] = std::uint32_t{in[x]} * 0x010101u;
        break;
    case Output::Cmyk:
        for (JDIMENSION x = 0; x < width; ++x, in += 4) out[x] = CmykToPixel(in[0], in[1], in[2], in[3]);
        break;
    case Output::Bgrx:
        break;
    }
}

// Decodes every row into pixels (width * height words, rows top first).
int DecodeProtected(Session* s, Output output, std::uint32_t* pixels)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_decompress_struct* cinfo = &s->cinfo;
    jpeg_start_decompress(cinfo);
    const JDIMENSION width = cinfo->output_width;
    if (output == Output::Bgrx) {
        JSAMPROW rows[kRowBatch];
        while (cinfo->output_scanline < cinfo->output_height) {
            const JDIMENSION first = cinfo->output_scanline;
            JDIMENSION count = cinfo->output_height - first;
            if (count > kRowBatch) count = kRowBatch;
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(pixels + static_cast<std::size_t>(first + i) * width);
            const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, count);
            // libjpeg-turbo leaves the X byte undefined (it writes 0xFF); ours must be 0.
            std::uint32_t* p = pixels + static_cast<std::size_t>(first) * width;
            const std::size_t n = static_cast<std::size_t>(got) * width;
            for (std::size_t i = 0; i < n; ++i) p[i] &= 0x00FFFFFFu;
        }
    } else {
        // The buffer belongs to libjpeg's image pool: jpeg_destroy frees it.
        JSAMPARRAY buffer = (*cinfo->mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
            width * static_cast<JDIMENSION>(cinfo->output_components), 1);
        while (cinfo->output_scanline < cinfo->output_height) {
            const JDIMENSION y = cinfo->output_scanline;
            if (jpeg_read_scanlines(cinfo, buffer, 1) == 1)
                ExpandRow(output, buffer[0], pixels + static_cast<std::size_t>(y) * width, width);
        }
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

// Destroys the decompressor however DecodeJpeg is left. Safe on a session
// whose jpeg_create_decompress never ran or failed (its mem is then null).
struct SessionGuard {
    Session& s;
    ~SessionGuard() { jpeg_destroy_decompress(&s.cinfo); }
};

[[noreturn]] void ThrowJpegError(int code)
{
    throw PlatformError("JPEG error #" + std::to_string(code));
}

}  // namespace

TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    Session s;
    std::memset(&s, 0, sizeof s);
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = JumpOnError;
    s.err.pub.emit_message = IgnoreMessage;
    s.err.pub.output_message = IgnoreOutput;
    SessionGuard guard{s};

    if (const int code = ReadHeaderProtected(&s, data, size)) ThrowJpegError(code);

    jpeg_decompress_struct& cinfo = s.cinfo;
    const std::int64_t pixelCount = std::int64_t{cinfo.image_width} * cinfo.image_height;
    if (pixelCount > kMaxPicturePixels)
        throw PlatformError("JPEG picture too large: " + std::to_string(cinfo.image_width) + " x " +
                            std::to_string(cinfo.image_height) + " pixels (at most " +
                            std::to_string(kMaxPicturePixels) + ")");

    Output output;
    PixelFormat format = PixelFormat::Bits24;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        output = Output::Gray;
        format = PixelFormat::Bits8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        output = Output::Cmyk;
        break;
    default:
#ifdef JCS_EXTENSIONS
        cinfo.out_color_space = JCS_EXT_BGRX;
        output = Output::Bgrx;
#else
        cinfo.out_color_space = JCS_RGB;
        output = Output::Rgb;
#endif
        break;
    }

    // Scaling is off (scale 1/1), so the output size is the image size.
    TBitmap picture;
    picture.SetSize(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    picture.SetFormat(format);
    std::uint32_t* pixels = picture.Empty() ? nullptr : picture.MutableRow(0);
    if (const int code = DecodeProtected(&s, output, pixels)) ThrowJpegError(code);
    return picture;
}

TBitmap ReadJpegFile(const std::string& path)
{
    const FileBytes bytes = ReadWholeFile(path);
    return DecodeJpeg(bytes.Data(), bytes.Size());
}

}  // namespace zorvel
