#pragma once

#include <array>

#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::align {

struct Corner {
    double x = 0;
    double y = 0;
};

// A photograph's rectangle on the scan: top left, top right, bottom right,
// bottom left, in scan pixels (the rectangle's own corners, also where the
// photograph's top corners are rounded off).
using PhotoCorners = std::array<Corner, 4>;

struct CardPhotographs {
    PhotoCorners left;
    PhotoCorners right;
    double tiltDegrees = 0;  // how far the card lies turned counterclockwise on the scan
    TBitmap leftPicture;     // each photograph cut out, upright, without its edges
    TBitmap rightPicture;
};

// Finds the two photographs of a stereograph card on its scan: the mount's
// colour is taken from a band inside the scan's border, whatever differs
// from it in large patches is photograph; the card's tilt (up to about 3
// degrees) is the one that makes the photographs' sides straightest. Throws
// PlatformError when two photographs side by side are not found.
CardPhotographs FindCardPhotographs(const TBitmap& scan);

}  // namespace zorvel::align
