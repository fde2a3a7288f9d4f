// Every result zorvel-cli writes opens in its format's reference reader with
// the bitmap result's pixels: generated pairs of many kinds and widths, every
// method, every output format, through the real band path (zorvel-cli run
// on a pair list). The bitmap result is read by PIL and must be the
// anaglyph of the pair; PNGs are decoded by libpng and TIFFs (uncompressed
// and deflated) by libtiff to exactly its pixels; JPEGs by libjpeg, within
// the error libjpeg's own encoding at the same quality gives.
//
// A real photograph (tests/data/real) is one of the kinds. The cases come
// from a seeded generator: ZORVEL_READBACK_SEED=N runs
// another sweep; a failure names the case (kind, size, method, seed).

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/FormatsTestSupport.h"
#include "methods/Methods.h"
#include "support/LibjpegErrors.h"
#include "support/ReferenceTools.h"
#include "support/Sanitizers.h"

namespace zorvel::testing {
namespace {

// ---- The generated pictures -------------------------------------------------

enum class Kind { Noise, RowGradient, ColumnGradient, DiagonalGradient, Flat, Stripes, SmoothNoise, Runs, Photograph };
constexpr Kind kKinds[] = {Kind::Noise,  Kind::RowGradient, Kind::ColumnGradient, Kind::DiagonalGradient, Kind::Flat,
                           Kind::Stripes, Kind::SmoothNoise, Kind::Runs,           Kind::Photograph};

const char* NameOf(Kind kind)
{
    switch (kind) {
    case Kind::Noise: return "noise";
    case Kind::RowGradient: return "gradient along rows";
    case Kind::ColumnGradient: return "gradient down columns";
    case Kind::DiagonalGradient: return "diagonal gradient";
    case Kind::Flat: return "flat colour";
    case Kind::Stripes: return "stripes";
    case Kind::SmoothNoise: return "smooth noise";
    case Kind::Runs: return "runs";
    case Kind::Photograph: return "photograph";
    }
    return "?";
}

std::uint32_t Rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r & 255) << 16 | static_cast<std::uint32_t>(g & 255) << 8 |
           static_cast<std::uint32_t>(b & 255);
}

// The stored crop of a real photograph's view ("l" or "r").
const TBitmap& PhotographCrop(const char* side)
{
    static const TBitmap left = Decode(FileContents(std::string(ZORVEL_TEST_DATA) + "/real/gx8_l_crop.png"));
    static const TBitmap right = Decode(FileContents(std::string(ZORVEL_TEST_DATA) + "/real/gx8_r_crop.png"));
    return side[0] == 'l' ? left : right;
}

// Pixel i of a row of n pixels mirrored back and forth without end.
int Mirrored(int i, int n)
{
    const int period = 2 * n - 2 > 0 ? 2 * n - 2 : 1;
    const int k = i % period;
    return k < n ? k : period - k;
}

TBitmap Generate(Kind kind, int width, int height, std::uint32_t seed)
{
    // The two views of a photograph differ in the seed's low bit only: same place.
    std::mt19937 random(kind == Kind::Photograph ? seed & ~1u : seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint32_t>(n)); };
    TBitmap picture;
    picture.SetSize(width, height);
    const int base[3] = {below(256), below(256), below(256)};
    switch (kind) {
    case Kind::Noise:
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.MutableRow(y)[x] = random() & 0xFFFFFF;
        break;
    case Kind::RowGradient:
    case Kind::ColumnGradient:
    case Kind::DiagonalGradient: {
        // Each channel climbs at its own slope, wrapping around.
        const int slope[3] = {1 + below(7), 1 + below(3), below(2)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int t = kind == Kind::RowGradient ? x : kind == Kind::ColumnGradient ? y : x + y;
                picture.MutableRow(y)[x] =
                    Rgb(base[0] + t * slope[0] / 4, base[1] + t * slope[1] / 2, base[2] + t * slope[2]);
            }
        break;
    }
    case Kind::Flat:
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.MutableRow(y)[x] = Rgb(base[0], base[1], base[2]);
        break;
    case Kind::Stripes: {
        const int period = 1 + below(20);
        const bool across = below(2) == 1;
        const std::uint32_t other = random() & 0xFFFFFF;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.MutableRow(y)[x] = ((across ? y : x) / period) % 2 ? other : Rgb(base[0], base[1], base[2]);
        break;
    }
    case Kind::SmoothNoise:
        // Each channel the mean of its left and upper neighbours, plus a small step.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int channel[3];
                for (int c = 0; c < 3; ++c) {
                    const int shift = 16 - 8 * c;
                    const int left = x > 0 ? static_cast<int>(picture.Row(y)[x - 1] >> shift & 255) : base[c];
                    const int up = y > 0 ? static_cast<int>(picture.Row(y - 1)[x] >> shift & 255) : left;
                    channel[c] = std::clamp((left + up + 1) / 2 + below(5) - 2, 0, 255);
                }
                picture.MutableRow(y)[x] = Rgb(channel[0], channel[1], channel[2]);
            }
        break;
    case Kind::Photograph: {
        // The crop mirrored out to the size from a random place in it; the
        // seed's low bit picks the view.
        const TBitmap& crop = PhotographCrop(seed & 1 ? "r" : "l");
        const int dx = below(crop.Width()), dy = below(crop.Height());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.MutableRow(y)[x] =
                    crop.Row(Mirrored(y + dy, crop.Height()))[Mirrored(x + dx, crop.Width())] & 0xFFFFFF;
        break;
    }
    case Kind::Runs: {
        // The picture's bytes (R, G, B of each pixel in turn) in runs of
        // 1, 2, ... 303 bytes of one value, then again: after any filter,
        // runs of every length deflate codes.
        int length = 1, left = 1, value = below(256);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                int channel[3];
                for (int& c : channel) {
                    if (left == 0) {
                        length = length % 303 + 1;
                        left = length;
                        value = (value + 1 + below(255)) % 256;  // never the value before
                    }
                    c = value;
                    --left;
                }
                picture.MutableRow(y)[x] = Rgb(channel[0], channel[1], channel[2]);
            }
        break;
    }
    }
    return picture;
}

// ---- The cases ---------------------------------------------------------------

struct Case {
    Kind kind;
    int width;
    int height;
    std::uint32_t seed;
    TBitmap left;
    TBitmap right;
};

// The rows of zorvel-cli's bands for a picture of this width (as its
// BandShapeOf), so that heights of several bands are chosen.
int BandRows(int width) { return std::max(16, 65536 / width / 16 * 16); }

constexpr std::uint32_t kDefaultSeed = 20261215;
// The sanitizer build runs zorvel-cli several times slower: fewer cases there.
#if defined(ZORVEL_SANITIZED)
constexpr int kCasesPerKind = 2;
#else
constexpr int kCasesPerKind = 5;
#endif
constexpr std::int64_t kCasePixels = 100000;

std::uint32_t SweepSeed()
{
    const char* text = std::getenv("ZORVEL_READBACK_SEED");
    return text && *text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

std::vector<Case> MakeCases(std::uint32_t sweepSeed)
{
    std::mt19937 random(sweepSeed);
    const auto between = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    // The narrowest and the widest widths, for some kinds; random ones for the rest.
    const int edges[] = {1, 2, 3, 6000};
    std::vector<Case> cases;
    int k = 0;
    for (const Kind kind : kKinds) {
        for (int i = 0; i < kCasesPerKind; ++i, ++k) {
            const int width = i == 0 && k / kCasesPerKind < 4 ? edges[k / kCasesPerKind] : between(1, 6000);
            // One band, or a few and part of one, within the pixel budget
            // and the greatest height a JPEG has.
            const int most = static_cast<int>(std::clamp<std::int64_t>(kCasePixels / width, 1, 65500));
            const int bands = between(0, 3);
            const int height = std::clamp(bands * BandRows(width) + between(1, BandRows(width)), 1, most);
            const std::uint32_t seed = static_cast<std::uint32_t>(random());
            Case c{kind, width, height, seed, Generate(kind, width, height, seed), {}};
            // Runs keep their lengths in the result only when both views have them.
            // A photograph's right view is the other crop, from the same place.
            c.right = kind == Kind::Runs ? c.left.Share()
                      : kind == Kind::Photograph ? Generate(kind, width, height, seed ^ 1)
                                                 : Generate(kind, width, height, seed + 1);
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// ---- The reference readers -----------------------------------------------

TBitmap FromRgb(const std::uint8_t* rgb, int width, int height, int step = 3)
{
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, rgb += step) picture.MutableRow(y)[x] = Rgb(rgb[0], rgb[1], rgb[2]);
    return picture;
}

// libpng's reading of a PNG; refusals and warnings are failures.
::testing::AssertionResult ReadPngWithLibpng(const std::string& path, TBitmap& picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return ::testing::AssertionFailure() << "libpng refuses the file: " << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    const bool read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
    const std::string message = image.message;
    const bool warned = image.warning_or_error != 0;
    png_image_free(&image);
    if (!read) return ::testing::AssertionFailure() << "libpng cannot decode the file: " << message;
    if (warned) return ::testing::AssertionFailure() << "libpng warns: " << message;
    picture = FromRgb(rgb.data(), static_cast<int>(image.width), static_cast<int>(image.height));
    return ::testing::AssertionSuccess();
}

// libtiff's messages while a file is read.
std::string g_tiffMessages;
extern "C" void KeepTiffMessage(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    g_tiffMessages += std::string(module ? module : "") + ": " + text + "; ";
}

// libtiff's reading of a TIFF (its RGBA interface, which takes any layout);
// errors and warnings are failures. compression is the Compression tag.
::testing::AssertionResult ReadTiffWithLibtiff(const std::string& path, TBitmap& picture, int& compression)
{
    g_tiffMessages.clear();
    TIFFSetErrorHandler(KeepTiffMessage);
    TIFFSetWarningHandler(KeepTiffMessage);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return ::testing::AssertionFailure() << "libtiff refuses the file: " << g_tiffMessages;
    std::uint32_t width = 0, height = 0;
    std::uint16_t tag = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &tag);
    compression = tag;
    std::vector<std::uint32_t> rgba(std::size_t{width} * height);
    const int read = TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tiff);
    if (!read) return ::testing::AssertionFailure() << "libtiff cannot decode the file: " << g_tiffMessages;
    if (!g_tiffMessages.empty()) return ::testing::AssertionFailure() << "libtiff says: " << g_tiffMessages;
    picture.SetSize(static_cast<int>(width), static_cast<int>(height));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = rgba[std::size_t{y} * width + x];
            picture.MutableRow(static_cast<int>(y))[x] = Rgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
        }
    return ::testing::AssertionSuccess();
}

// libjpeg's decoding of the bytes to RGB; a corrupt-data warning counts as
// an error. Holds no C++ objects across the jumps.
bool DecodeWithLibjpeg(const std::uint8_t* bytes, std::size_t size, std::uint8_t* rgb, std::size_t room, int& width,
                       int& height, char* message)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JumpOnJpegError;
    error.pub.emit_message = KeepJpegWarning;
    error.message[0] = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::strcpy(message, error.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    if (std::size_t{cinfo.output_width} * cinfo.output_height * 3 > room) {
        std::strcpy(message, "larger than the result");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb + std::size_t{cinfo.output_scanline} * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::strcpy(message, error.message);
    return error.message[0] == 0;
}

// libjpeg's own encoding of RGB bytes at the quality, colour at full
// resolution as zorvel-cli writes it, in YCbCr or RGB.
bool EncodeWithLibjpeg(const std::uint8_t* rgb, int width, int height, int quality, bool storeRgb,
                       unsigned char** out, unsigned long* outSize)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JumpOnJpegError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (storeRgb) jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgb) + std::size_t{cinfo.next_scanline} * static_cast<std::size_t>(width) * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::vector<std::uint8_t> RgbOf(const TBitmap& picture)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(picture.Width()) * picture.Height() * 3);
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const std::uint32_t p = picture.Row(y)[x];
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)});
        }
    return rgb;
}

double RootMeanSquare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(sum / double(std::max<std::size_t>(1, a.size())));
}

// A JPEG of the expected picture: libjpeg reads it at the expected size,
// and its error is at most a little over that of libjpeg's own encoding of
// the picture at the same settings.
::testing::AssertionResult JpegHolds(const std::string& path, const TBitmap& expected, int quality, bool storeRgb)
{
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::vector<std::uint8_t> want = RgbOf(expected);
    std::vector<std::uint8_t> got(want.size());
    int width = 0, height = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!DecodeWithLibjpeg(bytes.data(), bytes.size(), got.data(), got.size(), width, height, message))
        return ::testing::AssertionFailure() << "libjpeg cannot decode the file: " << message;
    if (width != expected.Width() || height != expected.Height())
        return ::testing::AssertionFailure() << "size " << width << " x " << height;
    unsigned char* reference = nullptr;
    unsigned long referenceSize = 0;
    if (!EncodeWithLibjpeg(want.data(), width, height, quality, storeRgb, &reference, &referenceSize))
        return ::testing::AssertionFailure() << "libjpeg cannot encode the reference";
    std::vector<std::uint8_t> referenceRgb(want.size());
    const bool decoded = DecodeWithLibjpeg(reference, referenceSize, referenceRgb.data(), referenceRgb.size(), width,
                                           height, message);
    std::free(reference);
    if (!decoded) return ::testing::AssertionFailure() << "libjpeg cannot decode its own reference: " << message;
    const double error = RootMeanSquare(want, got);
    const double referenceError = RootMeanSquare(want, referenceRgb);
    if (error > referenceError * 1.1 + 0.5)
        return ::testing::AssertionFailure() << "error " << error << " (root mean square), libjpeg's own at quality "
                                             << quality << ": " << referenceError;
    return ::testing::AssertionSuccess();
}

// Says where the pictures first differ and in how many pixels.
::testing::AssertionResult SamePixels(const TBitmap& expected, const TBitmap& actual)
{
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
        return ::testing::AssertionFailure() << "size " << actual.Width() << " x " << actual.Height() << ", expected "
                                             << expected.Width() << " x " << expected.Height();
    std::int64_t differing = 0;
    std::string first;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            if (expected.Row(y)[x] != actual.Row(y)[x] && differing++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d) is %06x, expected %06x", x, y, actual.Row(y)[x],
                              expected.Row(y)[x]);
                first = text;
            }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}

// ---- The sweep -----------------------------------------------------------------

struct MethodRun {
    const char* method;
    const char* glasses;
    const char* jobs;     // one pair at a time uses two threads
    int quality;          // of the second JPEG
    bool jpegRgb;
};
constexpr MethodRun kRuns[] = {
    {"color", "red-cyan", "1", 50, false},
    {"half-color", "green-magenta", "2", 75, true},
    {"gray", "amber-blue", "1", 90, false},
    {"dubois", "red-cyan", "2", 100, false},
    {"fitted", "green-magenta", "1", 20, true},
};

TEST(ReadBack, EveryResultOpensInItsReferenceReaderWithTheBitmapsPixels)
{
    REQUIRE_REFERENCE_TOOL(HavePil(), "PIL (python3-pil for /usr/bin/python3)");
    const std::uint32_t sweepSeed = SweepSeed();
    const std::vector<Case> cases = MakeCases(sweepSeed);
    const TempFolder dir("zorvel-readback");
    std::ostringstream firstList, secondList;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string stem = dir / ("c" + std::to_string(i));
        WriteBmp32File(cases[i].left, stem + "_l.bmp");
        WriteBmp32File(cases[i].right, stem + "_r.bmp");
    }
    const auto caseName = [&](std::size_t i, const MethodRun& run) {
        const Case& c = cases[i];
        std::ostringstream out;
        out << NameOf(c.kind) << ", " << c.width << " x " << c.height << ", --method " << run.method << " --glasses "
            << run.glasses << ", picture seed " << c.seed << " (ZORVEL_READBACK_SEED=" << sweepSeed << ", case " << i
            << ")";
        return out.str();
    };
    const auto output = [&](const MethodRun& run, std::size_t i, const char* extension) {
        return dir / (std::string(run.method) + "_c" + std::to_string(i) + extension);
    };

    // Each method's results in two calls over a pair list: the bitmap, PNG,
    // uncompressed TIFF and quality-95 JPEG, then the deflated TIFF and a
    // JPEG of another quality.
    std::vector<std::string> bitmaps;
    for (const MethodRun& run : kRuns) {
        for (const bool second : {false, true}) {
            const std::string list = dir / (std::string(run.method) + (second ? "_2.txt" : "_1.txt"));
            std::ofstream out(list);
            for (std::size_t i = 0; i < cases.size(); ++i) {
                const std::string pair = dir / ("c" + std::to_string(i) + "_l.bmp") + "\t" +
                                         dir / ("c" + std::to_string(i) + "_r.bmp") + "\t";
                if (second) {
                    out << pair << output(run, i, ".tiff") << "\n" << pair << output(run, i, ".jpeg") << "\n";
                } else {
                    for (const char* extension : {".bmp", ".png", ".tif", ".jpg"})
                        out << pair << output(run, i, extension) << "\n";
                }
            }
            out.close();
            std::vector<std::string> arguments{"--pairs", list,         "--method", run.method, "--glasses",
                                               run.glasses, "-j",        run.jobs,   "-q"};
            if (second) {
                arguments.insert(arguments.end(), {"--compress", "deflate", "--quality", std::to_string(run.quality)});
                if (run.jpegRgb) arguments.push_back("--jpeg-rgb");
            }
            const Outcome made = RunCli(arguments);
            ASSERT_EQ(made.status, 0) << "--method " << run.method << (second ? " (second call)" : "") << ": " << made.err;
        }
        for (std::size_t i = 0; i < cases.size(); ++i) bitmaps.push_back(output(run, i, ".bmp"));
    }

    const std::vector<TBitmap> fromPil = ReadWithPil(bitmaps);
    std::size_t next = 0;
    for (const MethodRun& run : kRuns) {
        methods::MethodSettings settings;
        settings.method = methods::FindMethod(run.method);
        settings.glasses = methods::FindGlasses(run.glasses)->glasses;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(caseName(i, run));
            const TBitmap& bitmap = fromPil[next++];
            EXPECT_TRUE(SamePixels(methods::MakeAnaglyph(cases[i].left, cases[i].right, settings), bitmap))
                << "the bitmap result as PIL reads it";
            TBitmap picture;
            const ::testing::AssertionResult png = ReadPngWithLibpng(output(run, i, ".png"), picture);
            EXPECT_TRUE(png) << "PNG";
            if (png) {
                EXPECT_TRUE(SamePixels(bitmap, picture)) << "PNG as libpng reads it";
            }
            for (const auto& [extension, compression] : {std::pair{".tif", COMPRESSION_NONE},
                                                         std::pair{".tiff", COMPRESSION_ADOBE_DEFLATE}}) {
                int tag = 0;
                const ::testing::AssertionResult read = ReadTiffWithLibtiff(output(run, i, extension), picture, tag);
                EXPECT_TRUE(read) << "TIFF " << extension;
                if (!read) continue;
                EXPECT_TRUE(SamePixels(bitmap, picture)) << "TIFF " << extension << " as libtiff reads it";
                EXPECT_EQ(tag, compression) << "TIFF " << extension;
            }
            EXPECT_TRUE(JpegHolds(output(run, i, ".jpg"), bitmap, 95, false)) << "JPEG at quality 95";
            EXPECT_TRUE(JpegHolds(output(run, i, ".jpeg"), bitmap, run.quality, run.jpegRgb))
                << "JPEG at quality " << run.quality << (run.jpegRgb ? ", RGB" : "");
        }
    }
}

}  // namespace
}  // namespace zorvel::testing
