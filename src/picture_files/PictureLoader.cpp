#include "picture_files/PictureLoader.h"

#include "platform/Error.h"

namespace zorvel {

namespace {

// The extension with its dot, as the name shows it ("" when the file name
// has no dot; a dot in a folder name does not count).
std::string ExtensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return std::string();
    return path.substr(dot);
}

}  // namespace

TPicture LoadPictureFile(const std::string& path)
{
    const std::string extension = ExtensionOf(path);
    const formats::PictureFormat* format = formats::FormatOfExtension(extension, formats::kWindowLoads);
    if (!format) throw PlatformError("Unknown picture file extension (" + extension + ")");
    TPicture picture;
    picture.pixels = format->load(path);
    picture.kind = format->kind;
    return picture;
}

TBitmap PreviewPixels(const std::string& path) { return LoadPictureFile(path).pixels; }

const TBitmap& AsBitmap(const TPicture& picture)
{
    if (picture.kind != PictureKind::Bitmap) throw PlatformError("Invalid class typecast");
    return picture.pixels;
}

}  // namespace zorvel
