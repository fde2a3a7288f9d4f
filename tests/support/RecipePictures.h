#pragma once

// Pictures for the recipe's tests, and what the window's quick creation
// makes of two of them.

#include <cstdint>
#include <optional>

#include "platform/Bitmap.h"
#include "workspace/Operations.h"
#include "workspace/QuickRecipe.h"

namespace zorvel::testing {

// Colours that differ in every channel from pixel to pixel, so that each
// channel's path through the recipe shows.
inline TBitmap Scene(int width, int height, std::uint32_t seed)
{
    TBitmap picture;
    picture.SetSize(width, height);
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = state >> 8;  // top byte 0
        }
    }
    return picture;
}

// The window's quick creation on two loaded pictures: the left and the
// right channel filter with the recipe's levels, the join with its level and
// the two offsets, then the level shift if asked.
struct Recipe {
    std::uint8_t level = 100;
    int dx = 0;
    int dy = 0;
    std::optional<std::uint8_t> shift;
};

inline TBitmap WindowRecipe(const TBitmap& leftView, const TBitmap& rightView, const Recipe& recipe)
{
    // The window's slots: shares of the pictures as loaded, filtered in place.
    TBitmap left = leftView.Share();
    TBitmap right = rightView.Share();
    SilentPassObserver silent;
    ApplyRecipeFilter(left, kQuickRecipe.left, silent);
    ApplyRecipeFilter(right, kQuickRecipe.right, silent);
    TBitmap result;
    result.SetSize(left.Width(), left.Height());
    CombinePair(left, right, result, recipe.level, recipe.dx, recipe.dy, silent);
    if (recipe.shift) WrapLevels(result, *recipe.shift, silent);
    return result;
}

}  // namespace zorvel::testing
