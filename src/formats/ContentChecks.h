#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvel {

enum class PictureKind { None, Bitmap, Jpeg, Icon, Metafile, Png, Tiff, Mpo, Jps, Gif, WebP, Heif };

// What the programs do with files of a format, by its extensions.
enum FormatUse : unsigned {
    kWindowLoads = 1u << 0,  // the window's loader takes it, chosen by the extension
    kPairSource = 1u << 1,   // a picture of a stereo pair in folders and zorvel-cli
    kBothViews = 1u << 2,    // one file holding both views: a pair by itself in folders
    kWritten = 1u << 3,      // zorvel-cli writes results of its extensions
};

// A-Z lower-cased and every other byte kept, whatever the locale: how names
// and extensions are compared (a Turkish locale's tolower keeps 'I').
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string AsciiLower(std::string text)
{
    for (char& c : text) c = AsciiLower(c);
    return text;
}

// First-byte checks of the formats told by content.
bool IsBitmapContent(const std::uint8_t* data, std::size_t size);
bool IsJpegContent(const std::uint8_t* data, std::size_t size);
bool IsPngContent(const std::uint8_t* data, std::size_t size);
bool IsTiffContent(const std::uint8_t* data, std::size_t size);
bool IsGifContent(const std::uint8_t* data, std::size_t size);
bool IsWebPContent(const std::uint8_t* data, std::size_t size);
bool IsHeifContent(const std::uint8_t* data, std::size_t size);

// One picture format: its name for messages, its extensions, how its content
// starts, and what the programs do with it. Every choice of reader or writer
// (the window's loader and reading route, the folder pairing, zorvel-cli's
// readers by content and writers by extension) is made from this one table;
// the codecs of the formats beyond the window's are attached to its kinds in
// formats/.
struct PictureFormat {
    PictureKind kind;
    std::string_view name;
    std::array<std::string_view, 2> extensions;  // lower case, dot included; "" where unused
    // The file's first bytes are of this format; nullptr: told by the
    // content of another row (an MPO or a JPS is a JPEG) or not at all.
    bool (*content)(const std::uint8_t* data, std::size_t size);
    unsigned uses;  // FormatUse bits
};

inline constexpr std::array<PictureFormat, 11> kPictureFormats{{
    {PictureKind::Bitmap, "BMP", {".bmp", ""}, IsBitmapContent, kWindowLoads | kPairSource | kWritten},
    {PictureKind::Png, "PNG", {".png", ""}, IsPngContent, kPairSource | kWritten},
    {PictureKind::Tiff, "TIFF", {".tif", ".tiff"}, IsTiffContent, kPairSource | kWritten},
    {PictureKind::Jpeg, "JPEG", {".jpg", ".jpeg"}, IsJpegContent, kWindowLoads | kPairSource | kWritten},
    {PictureKind::Mpo, "MPO", {".mpo", ""}, nullptr, kPairSource | kBothViews | kWritten},
    {PictureKind::Jps, "JPS", {".jps", ""}, nullptr, kPairSource | kBothViews | kWritten},
    {PictureKind::Icon, "icon", {".ico", ""}, nullptr, kWindowLoads},
    // Either metafile form is accepted under either extension.
    {PictureKind::Metafile, "metafile", {".emf", ".wmf"}, nullptr, kWindowLoads},
    // Recognised to be named in messages, not read; written as an animation.
    {PictureKind::Gif, "GIF", {".gif", ""}, IsGifContent, kWritten},
    {PictureKind::WebP, "WebP", {"", ""}, IsWebPContent, 0},
    {PictureKind::Heif, "HEIF", {"", ""}, IsHeifContent, 0},
}};

// The format of that use whose extension (dot included) this is, in any
// letter case; nullptr when none.
const PictureFormat* FormatOfExtension(std::string_view extension, FormatUse use);

// The same, but letter case counts: only the lower-case forms above match.
const PictureFormat* FormatOfExactExtension(std::string_view extension, FormatUse use);

// The format a file's first bytes show (the first row whose check takes
// them), or nullptr. Sixteen bytes are enough for every check.
const PictureFormat* FormatOfContent(const std::uint8_t* data, std::size_t size);
inline constexpr std::size_t kContentBytes = 16;

}  // namespace zorvel
