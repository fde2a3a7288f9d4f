#include "pipeline/PictureInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "formats/PictureFormats.h"
#include "picture_files/SourcePictures.h"
#include "pipeline/Bands.h"
#include "pipeline/PairSettings.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::pipeline {

namespace {

// The most standard input may hold: more than any picture file within the
// pixel limit (4 GiB for 16-bit RGBA without compression), so that an
// endless stream ends with a message instead of filling the disk.
constexpr std::uint64_t kMaxStandardInputBytes = std::uint64_t{8} << 30;

// Reads up to size bytes from standard input; fewer only at its end.
std::size_t ReadStandardInput(std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(STDIN_FILENO, data + done, size - done);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            throw PlatformError(std::string("Cannot read standard input. ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw PlatformError(std::string("Cannot keep standard input in a temporary file. ") +
                                std::strerror(errno));
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

// Standard input, read once: it may be a pipe, which can be read only once.
// Its first bytes must start a picture we read, else it is refused before
// anything more is read. The rest goes to a temporary file of its own,
// without a name from the start (in $TMPDIR, else /var/tmp, the place for
// large temporary files, which is never kept in memory as /tmp may be); the
// picture is then read by position as any other file, so that what a pair
// takes stays the same whether its picture comes from a file or a pipe.
std::shared_ptr<const InputFile> StandardInputFile()
{
    static std::once_flag once;
    static std::shared_ptr<const InputFile> file;
    static std::exception_ptr error;
    std::call_once(once, [] {
        int fd = -1;
        try {
            std::uint8_t start[formats::kContentBytes];
            const std::size_t known = ReadStandardInput(start, sizeof start);
            formats::ReadableContentFormat(start, known);

            const char* variable = std::getenv("TMPDIR");
            const std::string folder = variable && *variable ? variable : "/var/tmp";
            std::string path = folder + "/.zorvel-stdin-XXXXXX";
            fd = ::mkostemp(path.data(), O_CLOEXEC);
            if (fd < 0)
                throw PlatformError("Cannot keep standard input in a temporary file. " + folder + ": " +
                                    std::strerror(errno));
            ::unlink(path.c_str());
            WriteAll(fd, start, known);
            std::uint64_t total = known;
            std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
            for (std::size_t got; (got = ReadStandardInput(buffer.data(), buffer.size())) > 0;) {
                total += got;
                if (total > kMaxStandardInputBytes)
                    throw PlatformError("standard input holds more than " +
                                        std::to_string(kMaxStandardInputBytes >> 30) +
                                        " GiB: no picture is that large");
                WriteAll(fd, buffer.data(), got);
            }
            // The file has no name any more: it is opened again through the
            // descriptor, and goes when both are closed.
            file = std::make_shared<const InputFile>("/proc/self/fd/" + std::to_string(fd));
        } catch (...) {
            error = std::current_exception();
        }
        if (fd >= 0) ::close(fd);
    });
    if (error) std::rethrow_exception(error);
    return file;
}

// The file of a name: standard input's copy, or the named file.
std::shared_ptr<const InputFile> FileNamed(const std::string& name)
{
    if (IsStandardInput(name)) return StandardInputFile();
    return std::make_shared<const InputFile>(name);
}

}  // namespace

bool IsStandardInput(const std::string& name) { return name == kStandardStream; }

std::unique_ptr<formats::RowSource> OpenPicture(const std::string& name)
{
    // A side's JPEG coefficients take at most its share of a pair's memory.
    return formats::OpenPictureRows(FileNamed(name), kSideHeldMemory);
}

formats::SharedBytes ReadPictureFile(const std::string& name) { return formats::ReadAllOf(*FileNamed(name)); }

formats::StereoViews OpenStereoFile(const std::string& name, const StereoSettings& settings)
{
    if (settings.layout != formats::StereoLayout::None) {
        // Each view opens the picture for itself: a bitmap or a JPEG read by
        // position, another format from its bytes read once for both.
        const formats::PictureOpener open = formats::PictureOpenerOf(FileNamed(name), kSideHeldMemory);
        return formats::CutStereoPicture(open, settings.layout, settings.half);
    }
    formats::StereoOptions options;
    options.half = settings.half;
    // Each view's JPEG, and a JPS's picture for each view, takes at most a
    // side's share.
    options.jpegWorkingMemory = kSideHeldMemory;
    const formats::SharedBytes bytes = ReadPictureFile(name);
    try {
        return formats::OpenBothViews(FileExtension(name), bytes, options);
    } catch (const PlatformError& error) {
        if (error.what() != std::string(formats::kOnePictureMessage)) throw;
        // One picture twice as wide as high (or as high as wide) is likely
        // both views side by side (or one over the other).
        const std::unique_ptr<formats::RowSource> rows = formats::OpenPictureRows(bytes, kSideHeldMemory);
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

}  // namespace zorvel::pipeline
