/*
 * Gives translatable display names to the engine's methods, glasses, view modes and stereo
 * layouts. It also fixes the order in which the window lists view choices and layouts. The window
 * fills its combo boxes by index, and ViewChoiceAt and LayoutAt map the same index back to a table
 * row. For that reason, each name switch and its table must describe the same rows in the same
 * order. Texts are looked up under the StudioTexts context.
 */
#include "studio/StudioTexts.h"

#include <array>
#include <string_view>

namespace zorvel::studio {

namespace {

using pipeline::ViewMode;

// Row 6 repeats LeftOnly with wiggle set, so the mode alone does not identify a row. The window
// alternates the sides for that row with a timer.
constexpr std::array<StudioTexts::ViewChoice, 8> kViewChoices{{
    {ViewMode::Anaglyph, false},
    {ViewMode::SideBySide, false},
    {ViewMode::CrossEyed, false},
    {ViewMode::OverUnder, false},
    {ViewMode::LeftOnly, false},
    {ViewMode::RightOnly, false},
    {ViewMode::LeftOnly, true},
    {ViewMode::Difference, false},
}};

// Row 0, None, means the layout is taken from the file itself.
constexpr std::array<formats::StereoLayout, 5> kLayouts{{
    formats::StereoLayout::None,
    formats::StereoLayout::SideBySide,
    formats::StereoLayout::Cross,
    formats::StereoLayout::OverUnder,
    formats::StereoLayout::UnderOver,
}};

}  // namespace

// Only the five method names matched here get a translated description. Any other method shows its
// formula text as UTF-8, untranslated.
QString StudioTexts::MethodDescription(const methods::MethodInfo& method)
{
    const std::string_view name = method.name;
    if (name == "color") return tr("Full colour: each eye's channels as they are; bright, with some ghosting");
    if (name == "half-color") return tr("Colour with the single-channel eye in gray: less rivalry, fewer colours");
    if (name == "gray") return tr("Both views in gray: no colour, the least rivalry");
    if (name == "dubois") return tr("Dubois' least-squares matrices: little ghosting, colours shifted");
    if (name == "fitted") return tr("Matrices fitted to the viewing model: less crosstalk than Dubois");
    return QString::fromUtf8(method.formula);
}

QString StudioTexts::GlassesName(methods::Glasses glasses)
{
    switch (glasses) {
    case methods::Glasses::RedCyan: return tr("Red-cyan");
    case methods::Glasses::GreenMagenta: return tr("Green-magenta");
    case methods::Glasses::AmberBlue: return tr("Amber-blue");
    }
    // A value outside the three enumerators yields an empty name.
    return {};
}

int StudioTexts::ViewChoiceCount() { return static_cast<int>(kViewChoices.size()); }

// at() throws std::out_of_range for any index outside 0 to 7, for instance -1.
StudioTexts::ViewChoice StudioTexts::ViewChoiceAt(int index) { return kViewChoices.at(index); }

QString StudioTexts::ViewChoiceName(int index)
{
    const ViewChoice choice = ViewChoiceAt(index);
    // Wiggle is tested before the mode, so row 6 reads "Wiggle" rather than "Left only".
    if (choice.wiggle) return tr("Wiggle");
    switch (choice.mode) {
    case ViewMode::Anaglyph: return tr("Anaglyph");
    case ViewMode::SideBySide: return tr("Side by side (parallel)");
    case ViewMode::CrossEyed: return tr("Side by side (cross-eyed)");
    case ViewMode::OverUnder: return tr("Over-under");
    case ViewMode::LeftOnly: return tr("Left only");
    case ViewMode::RightOnly: return tr("Right only");
    case ViewMode::Difference: return tr("Difference");
    }
    return {};
}

int StudioTexts::LayoutCount() { return static_cast<int>(kLayouts.size()); }

formats::StereoLayout StudioTexts::LayoutAt(int index) { return kLayouts.at(index); }

QString StudioTexts::LayoutName(int index)
{
    switch (LayoutAt(index)) {
    case formats::StereoLayout::None: return tr("As the file says (MPO, JPS)");
    case formats::StereoLayout::SideBySide: return tr("Side by side, left view first");
    case formats::StereoLayout::Cross: return tr("Side by side, right view first");
    case formats::StereoLayout::OverUnder: return tr("Over-under, left view on top");
    case formats::StereoLayout::UnderOver: return tr("Under-over, right view on top");
    }
    return {};
}

}  // namespace zorvel::studio
