// read_back FILE OUT.ppm: decodes a PNG, TIFF or JPEG with its reference
// library (libpng, libtiff, libjpeg; none of our code) and writes its pixels
// as a binary PPM. Exits 1, with the library's words, when the library
// refuses the file, cannot decode it or warns about it. For a TIFF it also
// prints "compression N" (the Compression tag). Built and run by
// tools/check_writers_realdata.sh.

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../tests/support/LibjpegErrors.h"

namespace {

// Holds 8-bit RGB triples packed row after row, top row first, so rgb has width*height*3 bytes and
// main can write it as the PPM body unchanged.
struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rgb;
};

// Prints "library: message" on stderr and ends the process with status 1, so none of the readers
// return after a refusal.
[[noreturn]] void Refuse(const std::string& library, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", library.c_str(), message.c_str());
    std::exit(1);
}

Picture ReadPng(const std::string& path)
{
    // libpng's simplified API needs the struct zeroed and its version set before begin_read fills
    // in the header fields.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) Refuse("libpng", image.message);
    // Setting PNG_FORMAT_RGB after the header is read makes libpng convert palette, grey, alpha or
    // 16-bit input to 8-bit RGB, so PNG_IMAGE_SIZE gives width*height*3 and a row stride of 0
    // means packed rows.
    image.format = PNG_FORMAT_RGB;
    Picture picture{image.width, image.height, std::vector<unsigned char>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) Refuse("libpng", image.message);
    // A nonzero warning_or_error after a successful finish is a libpng warning, which is refused
    // like an error.
    if (image.warning_or_error) Refuse("libpng warns", image.message);
    png_image_free(&image);
    return picture;
}

// Collects every libtiff error and warning as "module: text; " for Refuse; the handlers are
// process-wide, and a non-empty string after the read means something was reported.
std::string g_tiffMessages;
extern "C" void KeepTiffMessage(const char* module, const char* format, va_list args)
{
    // vsnprintf cuts a longer message to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffMessages += std::string(module ? module : "") + ": " + text + "; ";
}

Picture ReadTiff(const std::string& path)
{
    TIFFSetErrorHandler(KeepTiffMessage);
    TIFFSetWarningHandler(KeepTiffMessage);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) Refuse("libtiff", g_tiffMessages);
    std::uint32_t width = 0, height = 0;
    std::uint16_t compression = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getter gives libtiff's default value when a file has no Compression tag.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    std::vector<std::uint32_t> rgba(std::size_t{width} * height);
    // ORIENTATION_TOPLEFT puts rows top to bottom, the same order as the PNG and JPEG readers, and
    // the final 1 stops on the first error.
    if (!TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 1))
        Refuse("libtiff", g_tiffMessages);
    TIFFClose(tiff);
    // Checked after TIFFClose so that messages emitted while closing also count; any warning
    // refuses the file even though the pixels were read.
    if (!g_tiffMessages.empty()) Refuse("libtiff warns", g_tiffMessages);
    std::printf("compression %d\n", compression);
    Picture picture{width, height, {}};
    picture.rgb.reserve(rgba.size() * 3);
    // Each packed word is split into R, G and B with the libtiff macros; alpha is dropped.
    for (const std::uint32_t p : rgba)
        picture.rgb.insert(picture.rgb.end(), {static_cast<unsigned char>(TIFFGetR(p)),
                                               static_cast<unsigned char>(TIFFGetG(p)),
                                               static_cast<unsigned char>(TIFFGetB(p))});
    return picture;
}

// Holds no C++ objects across the jumps but the output, made before.
bool DecodeJpeg(std::FILE* in, Picture& picture, char* message)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JumpOnJpegError;
    error.pub.emit_message = KeepJpegWarning;
    error.message[0] = 0;
    // setjmp returns nonzero when control comes back through error.jump from a libjpeg call below;
    // the decompressor is then destroyed and the message copied out.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::strcpy(message, error.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // Requesting JCS_RGB after the header converts grey or YCbCr input to three components per
    // pixel, matching the buffer's width*3 row size.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    picture.width = cinfo.output_width;
    picture.height = cinfo.output_height;
    picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each call fills one scanline in place; with width 4, row 2 starts at byte 24.
        JSAMPROW row = picture.rgb.data() + std::size_t{cinfo.output_scanline} * picture.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::strcpy(message, error.message);
    // A message left after a complete decode still means failure, which is how a libjpeg warning
    // refuses the file.
    return error.message[0] == 0;
}

Picture ReadJpeg(const std::string& path)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) Refuse("libjpeg", "cannot open " + path);
    Picture picture;
    char message[JMSG_LENGTH_MAX] = {};
    const bool read = DecodeJpeg(in, picture, message);
    std::fclose(in);
    if (!read) Refuse("libjpeg", message);
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_back FILE OUT.ppm\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    unsigned char magic[4] = {};
    in.read(reinterpret_cast<char*>(magic), 4);
    Picture picture;
    // The format comes from the first bytes alone: 0x89 'P' for PNG, the byte-order marks "II" or
    // "MM" for TIFF, 0xFF 0xD8 for JPEG; a shorter or unreadable file keeps zeros and is refused.
    if (magic[0] == 0x89 && magic[1] == 'P')
        picture = ReadPng(argv[1]);
    else if ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'))
        picture = ReadTiff(argv[1]);
    else if (magic[0] == 0xFF && magic[1] == 0xD8)
        picture = ReadJpeg(argv[1]);
    else
        Refuse("read_back", "neither PNG, TIFF nor JPEG");
    std::ofstream out(argv[2], std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // Returns 1 if any write to the PPM failed.
    return out ? 0 : 1;
}
