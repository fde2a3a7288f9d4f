#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvel {

enum class PictureKind { None, Bitmap, Jpeg, Icon, Metafile };

// One picture format the programs read: its extensions and first bytes. Every
// choice of reader (the loader, the window's reading route, the folder
// pairing and zorvel-cli) is made from this table.
struct PictureFormat {
    PictureKind kind;
    std::array<std::string_view, 2> extensions;  // lower case, dot included; "" where unused
    std::string_view signature;                  // the file's first bytes; empty: not told by content
    bool stereoSource;                           // a source of a stereo pair in folders and zorvel-cli
};

inline constexpr std::array<PictureFormat, 4> kPictureFormats{{
    {PictureKind::Bitmap, {".bmp", ""}, "BM", true},
    {PictureKind::Jpeg, {".jpg", ".jpeg"}, "\xFF\xD8", true},
    {PictureKind::Icon, {".ico", ""}, "", false},
    // Either metafile form is accepted under either extension.
    {PictureKind::Metafile, {".emf", ".wmf"}, "", false},
}};

// The format whose extension (dot included) this is, in any letter case; nullptr when none.
const PictureFormat* FormatOfExtension(std::string_view extension);

// The same, but letter case counts: only the lower-case forms above match.
const PictureFormat* FormatOfExactExtension(std::string_view extension);

// The stereo source format a file's first bytes show. Bytes no signature
// matches go to the bitmap reader, which says what is wrong with them.
const PictureFormat& StereoSourceFormatOfContent(const std::uint8_t* data, std::size_t size);

}  // namespace zorvel
