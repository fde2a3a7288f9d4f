#include "cli/PictureInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "cli/CommandLine.h"
#include "cli/PairMemory.h"
#include "formats/PictureFormats.h"
#include "platform/Error.h"
#include "picture_files/SourcePictures.h"
#include "platform/FileIO.h"
#include "platform/PictureFormats.h"

namespace zorvel::cli {

namespace {

// Standard input, read to its end once: it may be a pipe, which can be read
// only once.
formats::SharedBytes StandardInputBytes()
{
    static std::once_flag once;
    static formats::SharedBytes bytes;
    static std::exception_ptr error;
    std::call_once(once, [] {
        try {
            std::vector<std::uint8_t> data;
            std::uint8_t buffer[1 << 16];
            for (;;) {
                const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (got == 0) break;
                if (got < 0) {
                    if (errno == EINTR) continue;
                    throw PlatformError(std::string("Cannot read standard input. ") + std::strerror(errno));
                }
                data.insert(data.end(), buffer, buffer + got);
            }
            bytes = std::make_shared<const FileBytes>(std::move(data));
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return bytes;
}

}  // namespace

bool IsStandardInput(const std::string& name) { return name == kStandardStream; }

std::unique_ptr<formats::RowSource> OpenPicture(const std::string& name)
{
    if (IsStandardInput(name)) return formats::OpenPictureRows(StandardInputBytes());
    // A side's JPEG coefficients take at most its share of a pair's memory.
    return formats::OpenPictureRows(std::make_shared<const InputFile>(name), kSideHeldMemory);
}

formats::SharedBytes ReadPictureFile(const std::string& name)
{
    if (IsStandardInput(name)) return StandardInputBytes();
    return formats::ReadAllOf(InputFile(name));
}

formats::StereoViews OpenStereoFile(const std::string& name, const StereoSettings& settings)
{
    formats::StereoOptions options;
    options.layout = settings.layout;
    options.half = settings.half;
    const PictureFormat* format = FormatOfExtension(FileExtension(name), kBothViews);
    options.jpsName = format && format->kind == PictureKind::Jps;
    const formats::SharedBytes bytes = ReadPictureFile(name);
    try {
        return formats::OpenStereoViews(bytes, options);
    } catch (const PlatformError& error) {
        if (options.layout != formats::StereoLayout::None || error.what() != std::string(formats::kOnePictureMessage))
            throw;
        // One picture twice as wide as high (or as high as wide) is likely
        // both views side by side (or one over the other).
        const std::unique_ptr<formats::RowSource> rows = formats::OpenPictureRows(bytes);
        const long long width = rows->Width(), height = rows->Height();
        if (width >= 2 * height) throw PlatformError(error.what() + std::string(" (a side-by-side picture? give --layout sbs or cross)"));
        if (height >= 2 * width) throw PlatformError(error.what() + std::string(" (an over-under picture? give --layout over-under or under-over)"));
        throw;
    }
}

TBitmap ReadWholePicture(const std::string& name) { return ReadAllRows(*OpenPicture(name)); }

TBitmap ReadAllRows(formats::RowSource& source)
{
    TBitmap picture;
    picture.SetSizeForOverwrite(source.Width(), source.Height());
    constexpr int kRowsAtOnce = 16;
    std::uint32_t* rows[kRowsAtOnce];
    for (int y = 0; y < picture.Height(); y += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, picture.Height() - y);
        for (int i = 0; i < count; ++i) rows[i] = picture.MutableRow(y + i);
        source.ReadRows(rows, count);
    }
    return picture;
}

}  // namespace zorvel::cli
