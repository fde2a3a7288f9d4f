// Fuzz target for the JPS descriptor: every input is refused with
// PlatformError or gives a descriptor with a layout we know.

#include "FuzzTarget.h"

#include "formats/StereoFiles.h"
#include "platform/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using zorvel::formats::StereoLayout;
    try {
        const auto descriptor = zorvel::formats::ReadJpsDescriptor(data, size);
        if (descriptor && descriptor->layout != StereoLayout::None && descriptor->layout != StereoLayout::SideBySide &&
            descriptor->layout != StereoLayout::Cross && descriptor->layout != StereoLayout::OverUnder &&
            descriptor->layout != StereoLayout::UnderOver) {
            std::fprintf(stderr, "JPS descriptor breaks a rule: unknown layout\n");
            std::abort();
        }
    } catch (const zorvel::PlatformError&) {
    }
    return 0;
}
