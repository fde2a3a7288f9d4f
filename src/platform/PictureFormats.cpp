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

// The first bytes of a format, and further bytes at an offset (WebP's "WEBP"
// after the RIFF header's size).
struct UnreadFormat {
    std::string_view name;
    std::string_view signature;
    std::size_t at;
    std::string_view further;
};

// Signatures as the formats' specifications give them: PNG (RFC 2083, 3.1),
// TIFF (6.0, section 2: "II*\0" little-endian, "MM\0*" big-endian), GIF
// (87a and 89a), WebP (RIFF container, "WEBP" at offset 8).
constexpr UnreadFormat kUnreadFormats[] = {
    {"PNG", "\x89PNG\r\n\x1a\n", 0, ""},
    {"TIFF", std::string_view("II*\0", 4), 0, ""},
    {"TIFF", std::string_view("MM\0*", 4), 0, ""},
    {"GIF", "GIF87a", 0, ""},
    {"GIF", "GIF89a", 0, ""},
    {"WebP", "RIFF", 8, "WEBP"},
};

bool HasAt(const std::uint8_t* data, std::size_t size, std::size_t at, std::string_view bytes)
{
    return size >= at && size - at >= bytes.size() && std::memcmp(data + at, bytes.data(), bytes.size()) == 0;
}

}  // namespace

std::string_view UnreadFormatOfContent(const std::uint8_t* data, std::size_t size)
{
    for (const UnreadFormat& format : kUnreadFormats)
        if (HasAt(data, size, 0, format.signature) && HasAt(data, size, format.at, format.further)) return format.name;
    return {};
}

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
