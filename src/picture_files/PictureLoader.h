#pragma once

#include <string>

#include "formats/PictureFormats.h"
#include "platform/Bitmap.h"

namespace zorvel {

// What a window image holds: a picture of some kind. Bitmaps and JPEGs carry
// their pixels in `pixels`; an icon may, a metafile does not (it is
// recognised, not drawn).
struct TPicture {
    PictureKind kind = PictureKind::None;
    TBitmap pixels;
};

// The window's picture loader: picks the reader by the file's extension in
// any letter case, from the formats the window loads ("bmp" bitmap,
// "jpg"/"jpeg" JPEG, "ico" icon, "emf"/"wmf" metafile); any other extension
// throws PlatformError "Unknown picture file extension (.ext)". Read errors
// propagate unchanged.
TPicture LoadPictureFile(const std::string& path);

// The pixels the open-picture dialog previews: those LoadPictureFile reads.
TBitmap PreviewPixels(const std::string& path);

// The loaded picture used as a bitmap: throws PlatformError "Invalid class
// typecast" when it is of another kind.
const TBitmap& AsBitmap(const TPicture& picture);

}  // namespace zorvel
