#include "picture_files/ResultFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/BmpWriter.h"
#include "platform/AsciiLower.h"
#include "platform/Error.h"

namespace zorvel {

std::string WithBmpSuffix(const std::string& chosenName)
{
    static const std::string suffix = ".bmp";
    if (chosenName.size() >= suffix.size() &&
        std::equal(suffix.begin(), suffix.end(), chosenName.end() - static_cast<long>(suffix.size()),
                   [](char a, char b) { return a == AsciiLower(b); }))
        return chosenName;
    return chosenName + suffix;
}

void WriteResultFile(const TBitmap& result, const std::string& fileName) { WriteBmp32File(result, fileName); }

std::string PreviewFolder(const std::string& runtimeFolder, const std::string& temporaryBase)
{
    if (!runtimeFolder.empty()) return runtimeFolder;
    const std::string pattern = (temporaryBase.empty() ? std::string("/tmp") : temporaryBase) + "/zorvel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes a new folder of a random name, mode 0700, or fails.
    if (!::mkdtemp(name.data()))
        throw PlatformError("Cannot create folder \"" + pattern + "\". " + std::strerror(errno));
    return name.data();
}

std::string WritePreviewFile(const TBitmap& result, const std::string& folder)
{
    const std::string path = folder + "/temp.bmp";
    const auto fail = [&path](int error) {
        throw PlatformError("Cannot write file \"" + path + "\". " + std::strerror(error));
    };
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::unlink(path.c_str()) != 0) fail(errno);
    // The file exists with mode 0600 before it is written; the writer's
    // replacement keeps the mode of the file it replaces.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    const int modeError = ::fchmod(fd, 0600) != 0 ? errno : 0;
    ::close(fd);
    if (modeError != 0) fail(modeError);
    WriteResultFile(result, path);
    return path;
}

}  // namespace zorvel
