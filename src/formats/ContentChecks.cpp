#include "formats/ContentChecks.h"

#include <cstring>
#include <string_view>

namespace zorvel::formats {

namespace {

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

}  // namespace zorvel::formats
