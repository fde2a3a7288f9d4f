#pragma once

// Shared by the fuzz targets: the checks a decoded picture must pass, and a
// plain main that replays inputs when the target is built without libFuzzer
// (ZORVEL_LIBFUZZER undefined), so that found inputs run as ordinary tests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zorvel::fuzz {

// Decoding time grows with the pixels a header claims, which a few bytes can
// make hundreds of millions (a run-length bitmap, a cut-off JPEG): such a
// picture takes seconds to decode however well the decoder behaves. Inputs
// claiming more than this, yet no more than kMaxPicturePixels, are skipped,
// so that a timeout points at work out of proportion to the picture. Claims
// over kMaxPicturePixels still go through: they must be refused at once.
inline constexpr std::int64_t kPixelBudget = std::int64_t{1} << 20;

inline bool OverBudget(std::int64_t claimedPixels)
{
    return claimedPixels > kPixelBudget && claimedPixels <= kMaxPicturePixels;
}

// A decoder that accepted an input must hand back a picture that keeps the
// picture rules; anything else is a bug, reported as a crash.
inline void CheckPicture(const TBitmap& picture)
{
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "decoded picture breaks a rule: %s\n", what);
        std::abort();
    };
    if (picture.Width() <= 0 || picture.Height() <= 0) fail("accepted an empty picture");
    if (std::int64_t{picture.Width()} * picture.Height() > kMaxPicturePixels) fail("larger than kMaxPicturePixels");
    std::uint32_t topBytes = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint32_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) topBytes |= row[x];
    }
    if (topBytes >> 24) fail("a pixel's top byte is not 0");
}

}  // namespace zorvel::fuzz

#ifndef ZORVEL_LIBFUZZER
// Runs every file named on the command line, and every file inside a folder
// named there, through the target; a crash ends the run with the file named.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    for (const fs::path& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 2;
        }
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fprintf(stderr, "replaying %s\n", path.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
#endif
