#include "methods/Methods.h"

#include "methods/Colorimetry.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorvel::methods {

namespace {

// Eric Dubois' least-squares matrices for an LCD display (rows out R, G, B;
// columns in r, g, b). Red-cyan: E. Dubois, "A projection method to generate
// anaglyph stereo images", ICASSP 2001, values as in his
// LeastSquaresHowToPhotoshop.pdf (site.uottawa.ca/~edubois/anaglyph/).
constexpr MethodMatrix kDuboisRedCyan{
    {{0.437, 0.449, 0.164}, {-0.062, -0.062, -0.024}, {-0.048, -0.050, -0.017}},
    {{-0.011, -0.032, -0.007}, {0.377, 0.761, 0.009}, {-0.026, -0.093, 1.234}},
};
// Green-magenta (left green): Dubois' StereoPhoto Maker matrix of 2010,
// flickr.com/photos/e_dubois/5132528166, as Bino's display shader
// (src/shader-display.frag.glsl, Output_Green_Magenta_Dubois) publishes it;
// other open tables agree, except Dolphin's shader, which has +0.065 for the
// right blue into green.
constexpr MethodMatrix kDuboisGreenMagenta{
    {{-0.062, -0.158, -0.039}, {0.284, 0.668, 0.143}, {-0.015, -0.027, 0.021}},
    {{0.529, 0.705, 0.024}, {-0.016, -0.015, -0.065}, {0.009, 0.075, 0.937}},
};
// Amber-blue (left amber, ColorCode 3-D): Dubois' matrix of 2010,
// flickr.com/photos/e_dubois/5230654930, as in Bino's display shader
// (Output_Amber_Blue_Dubois) and sView's Dubois amber-blue shader.
constexpr MethodMatrix kDuboisAmberBlue{
    {{1.062, -0.205, 0.299}, {-0.026, 0.908, 0.068}, {-0.038, -0.173, 0.022}},
    {{-0.016, -0.123, -0.017}, {0.006, 0.062, -0.017}, {0.094, 0.185, 0.911}},
};

// Our own matrices, fitted to the viewing model of --evaluate (an sRGB LCD,
// Wratten lenses, the CIE 1931 observer; ViewingModel.h) by
// tools/fit_anaglyph_matrices: the least mean CIEDE2000 of both eyes over a
// set of colour pairs, each eye's crosstalk held below 85 % of Dubois'.
constexpr MethodMatrix kFittedRedCyan{
    {{0.296, 0.903, 0.012}, {-0.011, -0.016, 0.016}, {-0.008, -0.012, 0.006}},
    {{-0.066, -0.131, 0.001}, {0.115, 0.991, -0.091}, {0.459, -0.080, 0.584}},
};
constexpr MethodMatrix kFittedGreenMagenta{
    {{-0.025, -0.163, -0.075}, {0.244, 0.750, 0.088}, {-0.029, 0.015, 0.288}},
    {{0.357, 0.968, -0.123}, {-0.016, -0.045, 0.012}, {0.159, 0.131, 0.300}},
};
constexpr MethodMatrix kFittedAmberBlue{
    {{0.684, 0.301, 0.062}, {0.035, 0.848, 0.085}, {-0.026, -0.046, -0.005}},
    {{-0.032, -0.013, -0.013}, {0.002, 0.041, -0.002}, {0.320, 0.546, 0.136}},
};

const std::array<MethodInfo, 5> kMethods{{
    {"color", MethodRule::Color, "each output channel is that channel of its eye's picture, unchanged", {}, ""},
    {"half-color", MethodRule::HalfColor,
     "as color, but the eye that owns a single channel gives its luminance Y there "
     "(red-cyan: R = Y(left); green-magenta: G = Y(left); amber-blue: B = Y(right))",
     {},
     ""},
    {"gray", MethodRule::Gray, "every output channel is the luminance Y of its eye's picture", {}, ""},
    {"dubois", MethodRule::Matrix, "out = clamp(ML * left + MR * right), Dubois' least-squares matrices",
     {&kDuboisRedCyan, &kDuboisGreenMagenta, &kDuboisAmberBlue},
     "E. Dubois, least-squares projection (ICASSP 2001); red-cyan from his LeastSquaresHowToPhotoshop.pdf, "
     "green-magenta and amber-blue from his 2010 StereoPhoto Maker matrices as published in Bino's display shader"},
    {"fitted", MethodRule::Matrix,
     "out = clamp(ML * left + MR * right), matrices fitted to the viewing model of --evaluate: least mean "
     "CIEDE2000 for both eyes, with less crosstalk than dubois",
     {&kFittedRedCyan, &kFittedGreenMagenta, &kFittedAmberBlue},
     "fitted by tools/fit_anaglyph_matrices to an sRGB LCD seen through Kodak Wratten lenses (src/methods/ViewingModel.h)"},
}};

// Fixed point: 1.0 of linear light is 2^20; the inverse curve is a table of
// 2^14 entries, each the rounded sRGB value of its interval's middle. Its
// intervals are 1/5 of an 8-bit step at the curve's steepest.
constexpr int kLinearBits = 20;
constexpr std::int32_t kLinearOne = 1 << kLinearBits;
constexpr int kEncodeBits = 14;
constexpr int kEncodeShift = kLinearBits - kEncodeBits;

const std::array<std::uint8_t, 1 << kEncodeBits>& EncodeTable()
{
    static const auto table = [] {
        std::array<std::uint8_t, 1 << kEncodeBits> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double middle = (static_cast<double>(i) + 0.5) / static_cast<double>(t.size());
            t[i] = static_cast<std::uint8_t>(std::lround(LinearToSrgb(middle)));
        }
        return t;
    }();
    return table;
}

// Pixel byte j (0 blue, 1 green, 2 red) is matrix row or column 2 - j.
constexpr int Byte(int channel) { return 2 - channel; }

// The channel a one-channel mask holds (0 red, 1 green, 2 blue), or -1.
int SingleChannel(std::uint32_t mask)
{
    switch (mask) {
    case kRedChannel: return 0;
    case kGreenChannel: return 1;
    case kBlueChannel: return 2;
    default: return -1;
    }
}

bool HasChannel(std::uint32_t mask, int channel) { return (mask >> (8 * Byte(channel)) & 0xFF) != 0; }

}  // namespace

const GlassesInfo& InfoOf(Glasses glasses) { return kGlasses[static_cast<std::size_t>(glasses)]; }

const GlassesInfo* FindGlasses(std::string_view name)
{
    for (const GlassesInfo& g : kGlasses)
        if (name == g.name) return &g;
    return nullptr;
}

const std::array<MethodInfo, 5>& AllMethods() { return kMethods; }

const MethodInfo* FindMethod(std::string_view name)
{
    for (const MethodInfo& m : kMethods)
        if (name == m.name) return &m;
    return nullptr;
}

double LinearToSrgb(double linear)
{
    const double c = std::clamp(linear, 0.0, 1.0);
    return 255.0 * (c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

MethodPlan PlanOf(const MethodSettings& settings)
{
    MethodPlan plan;
    if (settings.matrix) {
        plan.weights = *settings.matrix;
        return plan;
    }
    const GlassesInfo& glasses = InfoOf(settings.glasses);
    const auto luminanceRow = [](double (&matrix)[3][3], int channel) {
        for (int k = 0; k < 3; ++k) matrix[channel][k] = kLuminance[k];
    };
    switch (settings.method->rule) {
    case MethodRule::Color:
        plan.copyLeft = glasses.leftChannels;
        plan.copyRight = glasses.rightChannels;
        break;
    case MethodRule::HalfColor: {
        const int leftSingle = SingleChannel(glasses.leftChannels);
        if (leftSingle >= 0) {
            luminanceRow(plan.weights.left, leftSingle);
            plan.copyRight = glasses.rightChannels;
        } else {
            luminanceRow(plan.weights.right, SingleChannel(glasses.rightChannels));
            plan.copyLeft = glasses.leftChannels;
        }
        break;
    }
    case MethodRule::Gray:
        for (int c = 0; c < 3; ++c)
            luminanceRow(HasChannel(glasses.leftChannels, c) ? plan.weights.left : plan.weights.right, c);
        break;
    case MethodRule::Matrix:
        plan.weights = *settings.method->matrices[static_cast<std::size_t>(settings.glasses)];
        break;
    }
    return plan;
}

AnaglyphKernel::AnaglyphKernel(const MethodSettings& settings) : plan_(PlanOf(settings))
{
    // tables_[side * 3 + j][v]: what input byte j of value v on that side adds
    // to each output byte, in fixed-point linear light.
    for (int side = 0; side < 2; ++side) {
        const double(&matrix)[3][3] = side == 0 ? plan_.weights.left : plan_.weights.right;
        for (int j = 0; j < 3; ++j)
            for (int v = 0; v < 256; ++v) {
                const double linear = SrgbByteToLinear(static_cast<std::uint8_t>(v)) * kLinearOne;
                Weights& w = tables_[static_cast<std::size_t>(side * 3 + j)][static_cast<std::size_t>(v)];
                for (int out = 0; out < 3; ++out) {
                    const double weight = matrix[Byte(out)][Byte(j)];
                    w.channel[out] = static_cast<std::int32_t>(std::lround(weight * linear));
                    if (weight != 0) anyMatrix_ = true;
                }
                w.channel[3] = 0;
            }
    }
    EncodeTable();  // built here, not inside a run
}

void AnaglyphKernel::Run(const std::uint32_t* left, const std::uint32_t* right, std::uint32_t* out, int count) const
{
    const std::uint32_t copyLeft = plan_.copyLeft;
    const std::uint32_t copyRight = right ? plan_.copyRight : 0;
    if (!anyMatrix_) {
        for (int x = 0; x < count; ++x) out[x] = (left[x] & copyLeft) | (right ? right[x] & copyRight : 0);
        return;
    }
    const std::uint32_t computed = ~(plan_.copyLeft | plan_.copyRight) & 0xFFFFFF;
    const auto& encode = EncodeTable();
    const auto& t = tables_;
    for (int x = 0; x < count; ++x) {
        const std::uint32_t l = left[x];
        const std::uint32_t r = right ? right[x] : 0;
#if defined(__SSE2__)
        const auto at = [&t](int table, std::uint32_t value) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(&t[static_cast<std::size_t>(table)][value & 0xFF]));
        };
        __m128i sum = _mm_add_epi32(_mm_add_epi32(at(0, l), at(1, l >> 8)), at(2, l >> 16));
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_add_epi32(at(3, r), at(4, r >> 8)), at(5, r >> 16)));
        // Clamped to [0, 1) of linear light, then the table's interval.
        sum = _mm_and_si128(sum, _mm_cmpgt_epi32(sum, _mm_setzero_si128()));
        const __m128i top = _mm_set1_epi32(kLinearOne - 1);
        const __m128i over = _mm_cmpgt_epi32(sum, top);
        sum = _mm_or_si128(_mm_andnot_si128(over, sum), _mm_and_si128(over, top));
        sum = _mm_srli_epi32(sum, kEncodeShift);
        const auto b = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
        const auto g = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 4)));
        const auto rr = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
#else
        std::uint32_t lanes[3];
        for (int c = 0; c < 3; ++c) {
            std::int64_t s = 0;
            for (int j = 0; j < 3; ++j)
                s += t[static_cast<std::size_t>(j)][(l >> (8 * j)) & 0xFF].channel[c] +
                     t[static_cast<std::size_t>(3 + j)][(r >> (8 * j)) & 0xFF].channel[c];
            lanes[c] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(s, 0, kLinearOne - 1)) >> kEncodeShift;
        }
        const std::uint32_t b = lanes[0], g = lanes[1], rr = lanes[2];
#endif
        const std::uint32_t made =
            std::uint32_t{encode[b]} | (std::uint32_t{encode[g]} << 8) | (std::uint32_t{encode[rr]} << 16);
        out[x] = (made & computed) | (l & copyLeft) | (r & copyRight);
    }
}

void MakeAnaglyphRow(const AnaglyphKernel& kernel, const std::uint32_t* left, const std::uint32_t* right,
                     std::uint32_t* out, int width, int dx)
{
    if (!right) return kernel.Run(left, nullptr, out, width);
    // Columns x whose x + dx lies inside the row: [first, last).
    const int first = static_cast<int>(std::clamp<long long>(-static_cast<long long>(dx), 0, width));
    const int last = static_cast<int>(std::clamp<long long>(static_cast<long long>(width) - dx, 0, width));
    kernel.Run(left, nullptr, out, first);
    if (last > first) kernel.Run(left + first, right + first + dx, out + first, last - first);
    const int rest = std::max(first, last);
    kernel.Run(left + rest, nullptr, out + rest, width - rest);
}

void ScaleLevels(std::uint32_t* row, int count, std::uint8_t level)
{
    if (level >= 100) return;
    int x = 0;
#if defined(__SSE2__)
    const __m128i channels = _mm_set1_epi32(0xFFFFFF);
    for (; x + 4 <= count; x += 4) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), channels);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), ScaleBytesByLevel(v, level));
    }
#endif
    for (; x < count; ++x) {
        const Color c = UnpackColor(row[x]);
        row[x] = PackColor(Color{ScaleByLevel(c.r, level), ScaleByLevel(c.g, level), ScaleByLevel(c.b, level)});
    }
}

TBitmap MakeAnaglyph(const TBitmap& left, const TBitmap& right, const MethodSettings& settings)
{
    const AnaglyphKernel kernel(settings);
    TBitmap result;
    result.SetSize(left.Width(), left.Height());
    for (int y = 0; y < left.Height(); ++y) kernel.Run(left.Row(y), right.Row(y), result.MutableRow(y), left.Width());
    return result;
}

Color ReferenceAnaglyphPixel(const MethodSettings& settings, Color left, Color right)
{
    const MethodPlan plan = PlanOf(settings);
    const double l[3] = {SrgbByteToLinear(left.r), SrgbByteToLinear(left.g), SrgbByteToLinear(left.b)};
    const double r[3] = {SrgbByteToLinear(right.r), SrgbByteToLinear(right.g), SrgbByteToLinear(right.b)};
    const std::uint8_t leftBytes[3] = {left.r, left.g, left.b};
    const std::uint8_t rightBytes[3] = {right.r, right.g, right.b};
    std::uint8_t out[3];
    for (int c = 0; c < 3; ++c) {
        if (HasChannel(plan.copyLeft, c)) {
            out[c] = leftBytes[c];
        } else if (HasChannel(plan.copyRight, c)) {
            out[c] = rightBytes[c];
        } else {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += plan.weights.left[c][k] * l[k] + plan.weights.right[c][k] * r[k];
            out[c] = static_cast<std::uint8_t>(std::lround(LinearToSrgb(sum)));
        }
    }
    return Color{out[0], out[1], out[2]};
}

}  // namespace zorvel::methods
