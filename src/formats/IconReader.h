#pragma once

#include <string>

#include "platform/Bitmap.h"

namespace zorvel::formats {

// The window's readers of icons and metafiles, chosen by extension.

// The largest image of an icon file, transparent parts shown on white; an
// image of a form the reader does not draw (PNG, compressed) gives an empty
// picture. Throws PlatformError "Invalid icon image" for a file that is no
// icon, and the file's read errors.
TBitmap ReadIconFile(const std::string& path);

// A metafile is recognised, not drawn: an empty picture when the file starts
// as an enhanced or a Windows metafile, else PlatformError "Metafile is not
// valid"; the file's read errors as well.
TBitmap CheckMetafileFile(const std::string& path);

}  // namespace zorvel::formats
