#pragma once

#include <cstdint>

#include "platform/Bitmap.h"
#include "workspace/PixelPass.h"

namespace zorvel {

// Lowers each channel by its level, clamping at zero (a channel equal to its
// level becomes 0). Changes the picture in place.
void FilterChannels(TBitmap& picture, std::uint8_t redLevel, std::uint8_t greenLevel, std::uint8_t blueLevel,
                    PassObserver& observer);

// The vertical offset of the join: left row y goes with right row y + dy, and
// with black where that row is outside [0, height). Returns the right row, or
// -1 for black.
int RightRowOf(int y, int dy, int height);

// Each result channel is |left - right| x level / 100 (remainder dropped),
// where the right pixel at (x, y) is the one at (x + dx, RightRowOf(y, dy)),
// black when that position is outside the left picture's bounds. The grid is the left
// picture's; the result is written in place and should have the left size.
void CombinePair(const TBitmap& left, const TBitmap& right, TBitmap& result, std::uint8_t level, int dx, int dy,
                 PassObserver& observer);

// Adds value to every channel, modulo 255 (not 256). Changes the picture in place.
void WrapLevels(TBitmap& picture, std::uint8_t value, PassObserver& observer);

}  // namespace zorvel
