// Fuzz target for the JPEG route (our wrapper around the system's libjpeg):
// every input is refused with PlatformError or decodes to a picture that
// keeps the picture rules.

#include "FuzzTarget.h"

#include <csetjmp>

#include <jpeglib.h>

#include "formats/JpegDecoder.h"
#include "platform/Error.h"

namespace {

struct HeaderErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void JumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<HeaderErrors*>(cinfo->err)->jump, 1); }
extern "C" void Quiet(j_common_ptr, int) {}

// The size the header claims (0 when libjpeg cannot read it), read with
// libjpeg itself so that it is the size the decoder will see.
std::int64_t ClaimedPixels(const std::uint8_t* data, std::size_t size)
{
    jpeg_decompress_struct cinfo{};
    HeaderErrors errors{};
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JumpBack;
    errors.pub.emit_message = Quiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const std::int64_t pixels = std::int64_t{cinfo.image_width} * cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (zorvel::fuzz::OverBudget(ClaimedPixels(data, size))) return 0;
    try {
        zorvel::fuzz::CheckPicture(zorvel::DecodeJpeg(data, size));
    } catch (const zorvel::PlatformError&) {
    }
    return 0;
}
