// The red + cyan picture the straightforward way, as the window holds it:
// both pictures decoded whole (at once with --threads 2), filtered and joined
// into a whole result, then written with WriteBmp32File. bench/compare.sh
// times it beside zorvel-cli, which works in bands, to show what the bands
// save in time and memory. JPEG or bitmap, by content, as zorvel-cli reads.
//
//   whole_picture_pair [--threads 2] LEFT RIGHT OUT.bmp

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "platform/FileIO.h"
#include "workspace/Operations.h"
#include "workspace/QuickRecipe.h"

namespace {

zorvel::TBitmap Read(const std::string& path)
{
    const zorvel::FileBytes bytes = zorvel::ReadWholeFile(path);
    const std::uint8_t* data = bytes.Data();
    if (bytes.Size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) return zorvel::DecodeJpeg(data, bytes.Size());
    return zorvel::DecodeBmp(data, bytes.Size());
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool twoThreads = false;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        twoThreads = std::strcmp(argv[2], "2") == 0;
        first = 3;
    }
    if (argc - first != 3) {
        std::fprintf(stderr, "usage: %s [--threads 2] LEFT RIGHT OUT.bmp\n", argv[0]);
        return 2;
    }
    try {
        zorvel::TBitmap left;
        zorvel::TBitmap right;
        std::exception_ptr rightError;
        if (twoThreads) {
            std::thread other([&] {
                try {
                    right = Read(argv[first + 1]);
                } catch (...) {
                    rightError = std::current_exception();
                }
            });
            left = Read(argv[first]);
            other.join();
            if (rightError) std::rethrow_exception(rightError);
        } else {
            left = Read(argv[first]);
            right = Read(argv[first + 1]);
        }
        zorvel::SilentPassObserver silent;
        const zorvel::QuickRecipe& recipe = zorvel::kQuickRecipe;
        zorvel::ApplyRecipeFilter(left, recipe.left, silent);
        zorvel::ApplyRecipeFilter(right, recipe.right, silent);
        zorvel::TBitmap result;
        result.SetSize(left.Width(), left.Height());
        zorvel::CombinePair(left, right, result, recipe.joinLevel, recipe.dx, recipe.dy, silent);
        zorvel::WriteBmp32File(result, argv[first + 2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
