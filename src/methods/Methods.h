#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bitmap.h"
#include "platform/Channels.h"

namespace zorvel::methods {

// The glasses an anaglyph is made for: which channels each eye sees.
enum class Glasses { RedCyan, GreenMagenta, AmberBlue };

struct GlassesInfo {
    Glasses glasses;
    const char* name;
    std::uint32_t leftChannels;   // the left eye's channels, as a pixel mask
    std::uint32_t rightChannels;  // the right eye's
};

inline constexpr std::array<GlassesInfo, 3> kGlasses{{
    {Glasses::RedCyan, "red-cyan", kRedCyanLeftChannels, kRedCyanRightChannels},
    {Glasses::GreenMagenta, "green-magenta", kGreenChannel, kRedChannel | kBlueChannel},
    {Glasses::AmberBlue, "amber-blue", kRedChannel | kGreenChannel, kBlueChannel},
}};

const GlassesInfo& InfoOf(Glasses glasses);
const GlassesInfo* FindGlasses(std::string_view name);

// Weights of a matrix method: out = ML * left + MR * right, on linear-light
// values; rows are the output channels R, G, B, columns the inputs r, g, b.
struct MethodMatrix {
    double left[3][3];
    double right[3][3];
};

// How a method makes an output pixel.
enum class MethodRule {
    Color,      // each channel from its eye's picture, unchanged
    HalfColor,  // as Color, but the eye owning one channel gives its luminance there
    Gray,       // every channel the luminance of its eye's picture
    Matrix,     // the method's matrices for the glasses (or the user's own)
};

struct MethodInfo {
    const char* name;
    MethodRule rule;
    const char* formula;                             // for --help and the README
    std::array<const MethodMatrix*, 3> matrices;     // Matrix: one for each Glasses, in their order
    const char* source;                              // where the matrices come from
};

// Every method, in the order --help lists them.
const std::array<MethodInfo, 5>& AllMethods();
const MethodInfo* FindMethod(std::string_view name);

// The luminance weights of linear sRGB (ITU-R BT.709).
inline constexpr double kLuminance[3] = {0.2126, 0.7152, 0.0722};

struct MethodSettings {
    const MethodInfo* method = &AllMethods()[0];  // color
    Glasses glasses = Glasses::RedCyan;
    std::optional<MethodMatrix> matrix;           // the user's weights, instead of the method's
};

// The linear-light matrix a method applies for the glasses (luminance rows
// for half-color and gray), and the channels it copies unchanged instead.
struct MethodPlan {
    MethodMatrix weights{};
    std::uint32_t copyLeft = 0;   // pixel mask of channels taken from the left picture as they are
    std::uint32_t copyRight = 0;  // and from the right picture
};
MethodPlan PlanOf(const MethodSettings& settings);

// The method ready to run on rows: fixed-point tables of the weights times
// the sRGB curve, and the table of the curve's inverse.
class AnaglyphKernel {
public:
    explicit AnaglyphKernel(const MethodSettings& settings);

    // out[i] from left[i] and right[i]; right == nullptr stands for black.
    void Run(const std::uint32_t* left, const std::uint32_t* right, std::uint32_t* out, int count) const;

private:
    struct alignas(16) Weights {
        std::int32_t channel[4];  // R, G, B contributions and an unused lane
    };
    MethodPlan plan_;
    bool anyMatrix_ = false;
    std::array<std::array<Weights, 256>, 6> tables_{};  // left r, g, b, right r, g, b
};

// One output row: the right pixel beside left pixel x is right[x + dx],
// black outside the row (and everywhere when right is nullptr).
void MakeAnaglyphRow(const AnaglyphKernel& kernel, const std::uint32_t* left, const std::uint32_t* right,
                     std::uint32_t* out, int width, int dx);

// Every channel c becomes c * level / 100, remainder dropped, as the join scales.
void ScaleLevels(std::uint32_t* row, int count, std::uint8_t level);

// The anaglyph of two pictures of one size, without offsets or level.
TBitmap MakeAnaglyph(const TBitmap& left, const TBitmap& right, const MethodSettings& settings);

// The same formula in double precision, rounded once: what the kernel is
// checked against.
Color ReferenceAnaglyphPixel(const MethodSettings& settings, Color left, Color right);

// Linear light (clamped to [0, 1]) to the sRGB curve's value in [0, 255], not
// rounded (IEC 61966-2-1; the other way is SrgbByteToLinear).
double LinearToSrgb(double linear);

}  // namespace zorvel::methods
