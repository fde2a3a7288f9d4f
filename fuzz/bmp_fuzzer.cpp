// Fuzz target for the bitmap reader: every input is refused with
// PlatformError or decodes to a picture that keeps the picture rules.

#include "FuzzTarget.h"

#include "formats/BmpReader.h"
#include "platform/Error.h"

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Only a run-length bitmap can claim a large picture without holding its
// rows: the size an information header claims for one, else 0.
std::int64_t ClaimedRunLengthPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 34 || Le32(data + 14) < 40) return 0;
    const std::uint32_t compression = Le32(data + 30);
    if (compression != 1 && compression != 2) return 0;
    const std::int64_t width = static_cast<std::int32_t>(Le32(data + 18));
    const std::int64_t height = static_cast<std::int32_t>(Le32(data + 22));
    return (width < 0 ? -width : width) * (height < 0 ? -height : height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (zorvel::fuzz::OverBudget(ClaimedRunLengthPixels(data, size))) return 0;
    try {
        zorvel::fuzz::CheckPicture(zorvel::DecodeBmp(data, size));
    } catch (const zorvel::PlatformError&) {
    }
    return 0;
}
