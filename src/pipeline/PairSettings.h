#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "formats/PairLayouts.h"
#include "formats/PictureFormats.h"
#include "formats/StereoFiles.h"
#include "methods/Methods.h"
#include "workspace/QuickRecipe.h"

namespace zorvel::pipeline {

// The window's controls for the quick creation recipe, with the recipe's values.
struct RecipeSettings {
    std::uint8_t level = kQuickRecipe.joinLevel;  // the join's level, 0..100
    int dx = kQuickRecipe.dx;                     // the join's horizontal offset
    int dy = kQuickRecipe.dy;                     // the join's vertical offset
    std::optional<std::uint8_t> shift;            // the level shift's value: off unless asked for
    methods::MethodSettings method;               // --method, --glasses or --matrix: color, red-cyan
    bool swap = false;                            // --swap: the right picture is the one given first
};

inline constexpr int kMinOffset = -10000;
inline constexpr int kMaxOffset = 10000;

// Alignment of the views before the recipe: --align[=try], --perspective,
// --window auto, --window-margin; --card aligns too.
struct AlignSettings {
    enum class Mode { Off, On, Try };
    Mode mode = Mode::Off;
    bool perspective = false;  // keystone corrected too, where it holds
    bool windowAuto = false;
    int windowMarginPerMille = 0;
};

// How the results are written: the format comes from the output's extension,
// or from --format for standard output.
struct OutputSettings {
    formats::WriteOptions write;                            // --quality, --jpeg-rgb, --compress, --wiggle-ms
    const formats::OutputFormat* standardOutput = nullptr;  // --format, for -o -
    // --output-layout: the anaglyph, or the two views themselves (a .jps or
    // .mpo result always holds the views); --half for half views.
    formats::OutputLayout layout = formats::OutputLayout::Anaglyph;
    bool half = false;
};

// How a file holding both views is cut: --layout and --half; its own
// horizontal offset (Fujifilm's parallax) is used unless --dx was given.
struct StereoSettings {
    formats::StereoLayout layout = formats::StereoLayout::None;
    bool half = false;
    bool dxGiven = false;
};

// The name that stands for standard input (as a picture) or standard output (as -o).
inline constexpr const char* kStandardStream = "-";

// One pair's pictures and where its result goes.
struct PairNames {
    std::string left;
    std::string right;  // empty: left names one file holding both views
    std::string output;
    bool ownName = false;  // the output was named by -o or the list, not by the pair rule

    bool OneFile() const { return right.empty(); }
    // "LEFT + RIGHT", or the one file's name, for messages.
    std::string Names() const { return OneFile() ? left : left + " + " + right; }
};

// Told the rows of the result made so far (done) of all its rows (total):
// once with done 0 when the rows start, then as bands are made. Calls come
// one at a time, from any of the run's threads, and done never goes back.
using RowProgress = std::function<void(int done, int total)>;

}  // namespace zorvel::pipeline
