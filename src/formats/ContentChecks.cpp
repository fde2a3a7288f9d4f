#include "platform/PictureFormats.h"

#include <cstring>

namespace zorvel {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != b[i]) return false;  // b is lower case
    return true;
}

template <class Same>
const PictureFormat* Find(std::string_view extension, FormatUse use, Same same)
{
    if (extension.empty()) return nullptr;
    for (const PictureFormat& format : kPictureFormats) {
        if (!(format.uses & use)) continue;
        for (std::string_view known : format.extensions)
            if (!known.empty() && same(extension, known)) return &format;
    }
    return nullptr;
}

bool Starts(const std::uint8_t* data, std::size_t size, std::string_view prefix, std::size_t at = 0)
{
    return size >= at + prefix.size() && std::memcmp(data + at, prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool IsBitmapContent(const std::uint8_t* data, std::size_t size) { return Starts(data, size, "BM"); }
bool IsJpegContent(const std::uint8_t* data, std::size_t size) { return Starts(data, size, "\xFF\xD8"); }
bool IsPngContent(const std::uint8_t* data, std::size_t size) { return Starts(data, size, "\x89PNG\r\n\x1A\n"); }
bool IsTiffContent(const std::uint8_t* data, std::size_t size)
{
    return Starts(data, size, std::string_view("II\x2A\0", 4)) || Starts(data, size, std::string_view("MM\0\x2A", 4));
}
bool IsGifContent(const std::uint8_t* data, std::size_t size)
{
    return Starts(data, size, "GIF87a") || Starts(data, size, "GIF89a");
}
bool IsWebPContent(const std::uint8_t* data, std::size_t size)
{
    return Starts(data, size, "RIFF") && Starts(data, size, "WEBP", 8);
}
bool IsHeifContent(const std::uint8_t* data, std::size_t size)
{
    if (!Starts(data, size, "ftyp", 4)) return false;
    for (std::string_view brand : {"heic", "heix", "mif1", "msf1", "avif", "avis"})
        if (Starts(data, size, brand, 8)) return true;
    return false;
}

const PictureFormat* FormatOfExtension(std::string_view extension, FormatUse use)
{
    return Find(extension, use, SameIgnoringCase);
}

const PictureFormat* FormatOfExactExtension(std::string_view extension, FormatUse use)
{
    return Find(extension, use, [](std::string_view a, std::string_view b) { return a == b; });
}

const PictureFormat* FormatOfContent(const std::uint8_t* data, std::size_t size)
{
    for (const PictureFormat& format : kPictureFormats)
        if (format.content && format.content(data, size)) return &format;
    return nullptr;
}

}  // namespace zorvel
