#include "platform/PictureFormats.h"

#include <cstring>

namespace zorvel {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != b[i]) return false;  // b is lower case
    return true;
}

template <class Same>
const PictureFormat* Find(std::string_view extension, Same same)
{
    if (extension.empty()) return nullptr;
    for (const PictureFormat& format : kPictureFormats)
        for (std::string_view known : format.extensions)
            if (!known.empty() && same(extension, known)) return &format;
    return nullptr;
}

}  // namespace

const PictureFormat* FormatOfExtension(std::string_view extension)
{
    return Find(extension, SameIgnoringCase);
}

const PictureFormat* FormatOfExactExtension(std::string_view extension)
{
    return Find(extension, [](std::string_view a, std::string_view b) { return a == b; });
}

const PictureFormat& StereoSourceFormatOfContent(const std::uint8_t* data, std::size_t size)
{
    const PictureFormat* bitmap = nullptr;
    for (const PictureFormat& format : kPictureFormats) {
        if (!format.stereoSource) continue;
        if (format.kind == PictureKind::Bitmap) bitmap = &format;
        const std::string_view signature = format.signature;
        if (!signature.empty() && size >= signature.size() && std::memcmp(data, signature.data(), signature.size()) == 0)
            return format;
    }
    return *bitmap;
}

}  // namespace zorvel
