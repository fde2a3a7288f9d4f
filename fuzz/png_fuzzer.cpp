// Fuzz target for the PNG writer's band path: any picture, handed over in
// bands of any height and in any order, is written as a file whose zlib
// stream zlib inflates to the size of the filtered rows and which libpng
// decodes, without a warning, to exactly the picture's pixels.
//
// The input: two bytes of width (1..6000), a byte of height (1..256), a byte
// of band rows, a byte of band order, a byte of pixel mode, then the pixel
// bytes. Pictures are cut to at most 2^16 pixels. The pixel bytes are used
// as R, G, B in turn, repeated to fill the picture; mode 1 repeats each byte
// (mode byte >> 2) + 1 times first (runs of any length), mode 2 starts each
// row one byte further on (rows like the row above, shifted).

#include "FuzzTarget.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/PngWriter.h"
#include "formats/RowSink.h"

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "PNG writer breaks a rule: %s\n", what);
    std::abort();
}

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The IDAT chunks' data joined, and zlib's inflation of it to the size the
// filtered rows take.
void CheckZlibStream(const std::vector<std::uint8_t>& file, std::size_t filteredBytes)
{
    std::vector<std::uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = Be32(&file[at]);
        if (length > file.size() - at - 12) Fail("a chunk past the file's end");
        if (std::equal(&file[at + 4], &file[at + 8], "IDAT"))
            stream.insert(stream.end(), &file[at + 8], &file[at + 8] + length);
        at += 12 + length;
    }
    std::vector<std::uint8_t> out(filteredBytes + 1);
    uLongf outSize = static_cast<uLongf>(out.size());
    const int status = uncompress(out.data(), &outSize, stream.data(), static_cast<uLong>(stream.size()));
    if (status != Z_OK) {
        std::fprintf(stderr, "uncompress: %d\n", status);
        Fail("zlib cannot inflate the IDAT stream");
    }
    if (outSize != filteredBytes) Fail("the IDAT stream inflates to another size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6) return 0;
    const int width = 1 + (data[0] << 8 | data[1]) % 6000;
    int height = 1 + data[2];
    height = std::max(1, std::min(height, (1 << 16) / width));
    const int bandRows = 1 + data[3] % height;
    const int order = data[4];
    const int mode = data[5] & 3;
    const int repeat = (data[5] >> 2) + 1;
    data += 6;
    size -= 6;

    std::vector<std::uint8_t> source;
    if (mode == 1) {
        for (std::size_t i = 0; i < size; ++i) source.insert(source.end(), static_cast<std::size_t>(repeat), data[i]);
    } else {
        source.assign(data, data + size);
    }
    if (source.empty()) source.push_back(0);
    zorvel::TBitmap picture;
    picture.SetSize(width, height);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        if (mode == 2) at = static_cast<std::size_t>(y);
        std::uint32_t* row = picture.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) pixel = pixel << 8 | source[at++ % source.size()];
            row[x] = pixel;
        }
    }

    // Bands from a chosen one on, going up or down around the picture.
    const int bands = (height + bandRows - 1) / bandRows;
    const std::string path = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                             "/zorvel-png-fuzz-" + std::to_string(::getpid()) + ".png";
    zorvel::formats::WritePng(path, width, height, {}, [&](zorvel::formats::RowSink& sink) {
        for (int k = 0; k < bands; ++k) {
            const int step = order & 1 ? bands - 1 : 1;
            const int band = (order / 2 + k * step) % bands;
            const int first = band * bandRows;
            const int rows = std::min(bandRows, height - first);
            zorvel::TBitmap piece;
            piece.SetSize(width, rows);
            for (int i = 0; i < rows; ++i) std::copy_n(picture.Row(first + i), width, piece.MutableRow(i));
            if (!sink.PutRows(first, piece)) Fail("a band refused");
        }
    });

    std::vector<std::uint8_t> file;
    {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (!in) Fail("no file written");
        std::uint8_t buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) file.insert(file.end(), buffer, buffer + n);
        std::fclose(in);
        std::filesystem::remove(path);
    }
    CheckZlibStream(file, static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width)));

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        std::fprintf(stderr, "libpng: %s\n", image.message);
        Fail("libpng refuses the file");
    }
    if (image.width != static_cast<png_uint_32>(width) || image.height != static_cast<png_uint_32>(height))
        Fail("another size in the header");
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        std::fprintf(stderr, "libpng: %s\n", image.message);
        Fail("libpng cannot decode the file");
    }
    if (image.warning_or_error != 0) {
        std::fprintf(stderr, "libpng: %s\n", image.message);
        Fail("libpng warns about the file");
    }
    png_image_free(&image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            const std::uint32_t pixel = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            if (pixel != picture.Row(y)[x]) {
                std::fprintf(stderr, "pixel (%d, %d) of %d x %d\n", x, y, width, height);
                Fail("libpng decodes other pixels");
            }
        }
    return 0;
}
