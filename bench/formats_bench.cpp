// Writing one anaglyph in each output format, side by side in one run: our
// bitmap, PNG (bands deflated on one and on two threads), TIFF, JPEG, and
// libpng at its fastest level as the reference for PNG's time and size.
//
//   formats_bench LEFT.jpg RIGHT.jpg OUT_FOLDER [REPETITIONS [NAME_PART]]
//
// With NAME_PART, only the bitmap and the entries whose name holds it run.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "BenchSupport.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "formats/PictureFormats.h"
#include "workspace/Operations.h"

namespace {

using namespace zorvel;

// Hands the picture over in bands of 16 rows as the pair run does: with two
// threads, even bands from one and odd bands from the other.
void Write(const formats::OutputFormat& format, const std::string& path, const TBitmap& picture, int threads,
           const formats::WriteOptions& options = {})
{
    constexpr int kBand = 16;
    format.write(path, picture.Width(), picture.Height(), options, [&](formats::RowSink& sink) {
        const auto work = [&](int thread) {
            TBitmap band;
            for (int top = thread * kBand; top < picture.Height(); top += threads * kBand) {
                const int rows = std::min(kBand, picture.Height() - top);
                band.SetSizeForOverwrite(picture.Width(), rows);
                for (int i = 0; i < rows; ++i) std::copy_n(picture.Row(top + i), picture.Width(), band.MutableRow(i));
                sink.PutRows(top, band);
            }
        };
        if (threads == 1) return work(0);
        std::thread other(work, 1);
        work(0);
        other.join();
    });
}

// libpng at compression level 1 with its default (adaptive) filters.
void WriteLibpng(const std::string& path, const TBitmap& picture)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < picture.Height(); ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(picture.Row(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LEFT.jpg RIGHT.jpg OUT_FOLDER [REPETITIONS [NAME_PART]]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[3];
    const int repetitions = argc > 4 ? std::atoi(argv[4]) : 5;
    const std::string only = argc > 5 ? argv[5] : "";
    TBitmap left = ReadJpegFile(argv[1]);
    TBitmap right = ReadJpegFile(argv[2]);
    SilentPassObserver silent;
    FilterChannels(left, 0, 255, 255, silent);
    FilterChannels(right, 255, 0, 0, silent);
    TBitmap picture;
    picture.SetSize(left.Width(), left.Height());
    CombinePair(left, right, picture, 100, 0, 0, silent);
    const double pixels = double(picture.Width()) * picture.Height();
    std::printf("%d x %d anaglyph, %d runs each, medians\n", picture.Width(), picture.Height(), repetitions);

    const auto& bmp = *formats::OutputFormatNamed("bmp");
    const auto& png = *formats::OutputFormatNamed("png");
    const auto& tif = *formats::OutputFormatNamed("tif");
    const auto& jpg = *formats::OutputFormatNamed("jpg");
    formats::WriteOptions deflate;
    deflate.compress = true;
    formats::WriteOptions rgb;
    rgb.jpegRgb = true;
    struct Entry {
        const char* name;
        std::string file;
        std::function<void()> run;
    } const entries[] = {
        {"bitmap, 2 threads (the reference)", out + "/a.bmp", [&] { Write(bmp, out + "/a.bmp", picture, 2); }},
        {"PNG, 2 threads", out + "/a.png", [&] { Write(png, out + "/a.png", picture, 2); }},
        {"PNG, 1 thread", out + "/a1.png", [&] { Write(png, out + "/a1.png", picture, 1); }},
        {"libpng, level 1, adaptive filters, 1 thread", out + "/libpng.png", [&] { WriteLibpng(out + "/libpng.png", picture); }},
        {"TIFF, 2 threads", out + "/a.tif", [&] { Write(tif, out + "/a.tif", picture, 2); }},
        {"TIFF deflate, 2 threads", out + "/d.tif", [&] { Write(tif, out + "/d.tif", picture, 2, deflate); }},
        {"JPEG q95 4:4:4", out + "/a.jpg", [&] { Write(jpg, out + "/a.jpg", picture, 2); }},
        {"JPEG q95 RGB", out + "/rgb.jpg", [&] { Write(jpg, out + "/rgb.jpg", picture, 2, rgb); }},
    };
    double reference = 0;
    for (const Entry& e : entries) {
        if (reference != 0 && std::string(e.name).find(only) == std::string::npos) continue;
        // Processor time as well: on a shared machine it moves less than the wall time.
        std::vector<double> cpu;
        const bench::Timing t = bench::Measure(
            repetitions,
            [&] {
                const double before = CpuSeconds();
                e.run();
                cpu.push_back(CpuSeconds() - before);
            },
            [&] { std::filesystem::remove(e.file); });
        std::sort(cpu.begin(), cpu.end());
        if (reference == 0) reference = t.median;
        std::printf("%-46s %8.1f ms (min %7.1f)  CPU %8.1f ms  %6.2f x bitmap  %6.1f MB  %6.1f MP/s\n", e.name,
                    t.median * 1e3, t.min * 1e3, cpu[cpu.size() / 2] * 1e3, t.median / reference,
                    double(std::filesystem::file_size(e.file)) / 1e6, pixels / t.median / 1e6);
    }
    return 0;
}
