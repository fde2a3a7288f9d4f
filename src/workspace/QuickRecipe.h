#pragma once

#include <cstdint>

#include "platform/Bitmap.h"
#include "platform/Channels.h"
#include "workspace/PixelPass.h"

namespace zorvel {

// One channel filter command as the recipe sets it up: the three check boxes
// (which channels are lowered) and the level spin box.
struct RecipeFilter {
    bool red;
    bool green;
    bool blue;
    std::uint8_t level;
};

// The quick creation of a red + cyan picture: the left picture keeps only its
// red, the right one only its green and blue, and the two are joined at full
// level without offset. The wizard and the list window's batch run set the
// main window's controls to these values and click its buttons; zorvel-cli
// and the tests apply them directly.
struct QuickRecipe {
    RecipeFilter left;       // CheckBox1..3 and SpinEdit4, then Button3
    RecipeFilter right;      // CheckBox1..3 (SpinEdit4 unchanged), then Button4
    std::uint8_t joinLevel;  // TrackBar1, then Button7
    int dy;                  // SpinEdit2
    int dx;                  // SpinEdit3
};

// The filter that leaves only the given channels: the others are lowered by
// 255, to 0.
constexpr RecipeFilter KeepOnly(std::uint32_t channels)
{
    return {(channels & kRedChannel) == 0, (channels & kGreenChannel) == 0, (channels & kBlueChannel) == 0, 255};
}

inline constexpr QuickRecipe kQuickRecipe{
    KeepOnly(kRedCyanLeftChannels),
    KeepOnly(kRedCyanRightChannels),
    100,
    0,
    0,
};

// FilterChannels with the levels the filter's check boxes give.
void ApplyRecipeFilter(TBitmap& picture, const RecipeFilter& filter, PassObserver& observer);

}  // namespace zorvel
