// Fuzz target for the MP index of MPO files and the maker note parallax:
// every input is refused with PlatformError or gives pictures that lie
// inside the file, start as JPEGs and do not overlap.

#include "FuzzTarget.h"

#include <algorithm>
#include <vector>

#include "formats/StereoFiles.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "MP index breaks a rule: %s\n", what);
        std::abort();
    };
    try {
        std::vector<zorvel::formats::MpfImage> images = zorvel::formats::ReadMpfIndex(data, size);
        if (images.size() > zorvel::formats::kMaxMpfImages) fail("too many pictures");
        for (const auto& image : images) {
            if (image.offset > size || image.size > size - image.offset) fail("a picture past the end");
            if (image.size < 2 || data[image.offset] != 0xFF || data[image.offset + 1] != 0xD8) fail("not a JPEG");
            zorvel::formats::FujifilmParallax(data + image.offset, image.size, 4000);
        }
        std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
        for (std::size_t i = 1; i < images.size(); ++i)
            if (images[i].offset < images[i - 1].offset + images[i - 1].size) fail("pictures overlap");
    } catch (const zorvel::PlatformError&) {
    }
    zorvel::formats::FujifilmParallax(data, size, 4000);
    return 0;
}
