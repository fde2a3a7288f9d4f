#pragma once

// Pictures in and out of the format code, and an independent reader (PIL).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "formats/PictureFormats.h"
#include "platform/Bitmap.h"
#include "platform/FileIO.h"
#include "support/TempFolder.h"

namespace zorvel::testing {

inline std::vector<std::uint8_t> FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PutFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline formats::SharedBytes Shared(std::vector<std::uint8_t> bytes)
{
    return std::make_shared<const FileBytes>(std::move(bytes));
}

// Reads a row source to its end.
inline TBitmap ReadAll(formats::RowSource& rows)
{
    TBitmap picture;
    picture.SetSize(rows.Width(), rows.Height());
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        rows.ReadRows(&row, 1);
    }
    return picture;
}

inline TBitmap Decode(std::vector<std::uint8_t> bytes)
{
    auto rows = formats::OpenPictureRows(Shared(std::move(bytes)));
    return ReadAll(*rows);
}

// The picture of a binary PPM (P6, maxval 255).
inline TBitmap ReadPpm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) throw std::runtime_error("not a P6 PPM: " + path);
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char rgb[3];
            in.read(rgb, 3);
            picture.SetPixel(x, y, Color{static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                                         static_cast<std::uint8_t>(rgb[2])});
        }
    return picture;
}

// The picture as PIL reads it (converted to RGB), through a PPM.
inline bool HavePil() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }
// One Python process for them all: starting it is most of the cost.
inline std::vector<TBitmap> ReadWithPil(const std::vector<std::string>& paths)
{
    std::string command = "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
                          "for p in sys.argv[1:]: Image.open(p).convert(\"RGB\").save(p + \".pil.ppm\", \"PPM\")'";
    for (const std::string& path : paths) command += " '" + path + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("PIL cannot read the files");
    std::vector<TBitmap> pictures;
    for (const std::string& path : paths) {
        pictures.push_back(ReadPpm(path + ".pil.ppm"));
        std::filesystem::remove(path + ".pil.ppm");
    }
    return pictures;
}

// Colours that differ in every channel from pixel to pixel.
inline TBitmap Noise(int width, int height, std::uint32_t seed)
{
    TBitmap picture;
    picture.SetSize(width, height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            picture.MutableRow(y)[x] = state >> 8;
        }
    return picture;
}

// Smooth colours, as a photograph has them.
inline TBitmap Gradient(int width, int height)
{
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y, Color{static_cast<std::uint8_t>(x * 255 / width), static_cast<std::uint8_t>(y * 255 / height),
                                         static_cast<std::uint8_t>((x + y) * 127 / (width + height))});
    return picture;
}

// Rows first ... first + count - 1 of the picture as a band.
inline TBitmap BandOf(const TBitmap& picture, int first, int count)
{
    TBitmap band;
    band.SetSize(picture.Width(), count);
    for (int i = 0; i < count; ++i) std::copy_n(picture.Row(first + i), picture.Width(), band.MutableRow(i));
    return band;
}

// Writes the picture in bands of bandRows, odd bands by a second thread and
// the bands of each thread last one first, so that they come out of order.
inline void WriteInBands(const formats::OutputFormat& format, const std::string& path, const TBitmap& picture,
                         int bandRows, const formats::WriteOptions& options = {})
{
    format.write(path, picture.Width(), picture.Height(), options, [&](formats::RowSink& sink) {
        const int bands = (picture.Height() + bandRows - 1) / bandRows;
        const auto work = [&](int parity) {
            for (int b = bands - 1; b >= 0; --b) {
                if (b % 2 != parity) continue;
                const int first = b * bandRows;
                sink.PutRows(first, BandOf(picture, first, std::min(bandRows, picture.Height() - first)));
            }
        };
        std::thread other(work, 1);
        work(0);
        other.join();
    });
}

// A JPEG of the picture, by our writer.
inline std::vector<std::uint8_t> JpegBytes(const TBitmap& picture, const TempFolder& dir, int quality = 95)
{
    const std::string path = dir / "encoded.jpg";
    formats::WriteOptions options;
    options.quality = quality;
    WriteInBands(*formats::OutputFormatNamed("jpg"), path, picture, picture.Height(), options);
    return FileContents(path);
}

// The output of a shell command.
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline bool HaveExiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

// Every frame of the file as PIL reads it, and what PIL says of it.
struct PilFrames {
    std::string format;
    std::vector<TBitmap> frames;
    std::vector<int> durations;  // milliseconds, -1 when none
};
inline PilFrames ReadFramesWithPil(const std::string& path)
{
    const std::string script = path + ".py";
    std::ofstream(script) << "import sys\nfrom PIL import Image\np = sys.argv[1]\nim = Image.open(p)\n"
                             "n = getattr(im, 'n_frames', 1)\nprint(im.format, n)\nfor i in range(n):\n    im.seek(i)\n"
                             "    print(im.info.get('duration', -1))\n    im.convert('RGB').save(p + '.%d.ppm' % i, 'PPM')\n";
    std::istringstream out(CommandOutput("/usr/bin/python3 '" + script + "' '" + path + "'"));
    std::filesystem::remove(script);
    PilFrames read;
    int count = 0;
    out >> read.format >> count;
    for (int i = 0; i < count; ++i) {
        double duration = -1;
        out >> duration;
        read.durations.push_back(static_cast<int>(duration));
        const std::string frame = path + "." + std::to_string(i) + ".ppm";
        read.frames.push_back(ReadPpm(frame));
        std::filesystem::remove(frame);
    }
    return read;
}

// The largest difference of any channel between the two pictures; 256 for
// pictures of different sizes.
inline int LargestDifference(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
    int largest = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const Color p = a.Pixel(x, y), q = b.Pixel(x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return largest;
}

}  // namespace zorvel::testing
