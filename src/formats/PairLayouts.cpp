/*
 * Maps layout names to layouts and kinds through one table, gives the result's size for each
 * layout, and builds the result from the two views. Row-wise layouts build each result row from
 * the same row of both views. Stacked layouts place one or two whole views one below the other, as
 * StackedPartsOf lists them. PutLayoutRows reads bands of the views, composes or halves them, and
 * hands them to the sink, stopping as soon as the sink refuses a band.
 */
#include "formats/PairLayouts.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorvel::formats {

namespace {

struct LayoutRow {
    OutputLayout layout;
    std::string_view name;
    LayoutKind kind;
};

// OutputLayoutNames lists the names in this order. Each lookup below scans the table, so a layout
// missing from it gets an empty name and the Anaglyph kind.
constexpr std::array<LayoutRow, 11> kLayouts{{
    {OutputLayout::Anaglyph, "anaglyph", LayoutKind::Anaglyph},
    {OutputLayout::SideBySide, "sbs", LayoutKind::RowWise},
    {OutputLayout::Cross, "cross", LayoutKind::RowWise},
    {OutputLayout::OverUnder, "over-under", LayoutKind::Stacked},
    {OutputLayout::UnderOver, "under-over", LayoutKind::Stacked},
    {OutputLayout::Left, "left", LayoutKind::Stacked},
    {OutputLayout::Right, "right", LayoutKind::Stacked},
    {OutputLayout::Rows, "rows", LayoutKind::RowWise},
    {OutputLayout::Columns, "columns", LayoutKind::RowWise},
    {OutputLayout::Checkerboard, "checkerboard", LayoutKind::RowWise},
    {OutputLayout::Wiggle, "wiggle", LayoutKind::Stacked},
}};

// Channel-wise (a + b + 1) / 2 of two 0x00RRGGBB words, without carries
// between channels.
inline std::uint32_t Average(std::uint32_t a, std::uint32_t b)
{
    // (a | b) minus half of (a ^ b) is the rounded-up mean. Masking with 0xFEFEFE clears each
    // channel's low bit, so the shift cannot move a bit into the channel below, and no channel
    // borrows from another. For a=0x01 and b=0x02: 3 - (2 >> 1) = 2, which is (1 + 2 + 1) / 2.
    return ((a | b) - (((a ^ b) & 0xFEFEFEu) >> 1)) & 0xFFFFFFu;
}

}  // namespace

std::optional<OutputLayout> OutputLayoutNamed(std::string_view name)
{
    for (const LayoutRow& row : kLayouts)
        if (row.name == name) return row.layout;
    return std::nullopt;
}

std::string_view OutputLayoutName(OutputLayout layout)
{
    for (const LayoutRow& row : kLayouts)
        if (row.layout == layout) return row.name;
    return {};
}

std::string OutputLayoutNames()
{
    std::string names;
    // Joins the names with '|': "anaglyph|sbs|cross|...".
    for (const LayoutRow& row : kLayouts) names += (names.empty() ? "" : "|") + std::string(row.name);
    return names;
}

LayoutKind KindOf(OutputLayout layout)
{
    for (const LayoutRow& row : kLayouts)
        if (row.layout == layout) return row.kind;
    return LayoutKind::Anaglyph;
}

bool TakesHalf(OutputLayout layout)
{
    return layout == OutputLayout::SideBySide || layout == OutputLayout::Cross || layout == OutputLayout::OverUnder ||
           layout == OutputLayout::UnderOver;
}

// Returns an empty string when the layout suits the format. given tells whether the layout was
// chosen on the command line, so the JPS and MPO checks apply only then.
std::string LayoutProblem(OutputLayout layout, bool given, std::string_view formatName)
{
    const std::string name(OutputLayoutName(layout));
    if (formatName == "GIF" && layout != OutputLayout::Wiggle)
        return "a .gif result is a wiggle animation: it needs --output-layout wiggle";
    if (layout == OutputLayout::Wiggle && formatName != "GIF" && formatName != "PNG")
        return "--output-layout wiggle is an animation: its result must be a .gif or .png, not " +
               std::string(formatName);
    if (formatName == "JPS" && given && !TakesHalf(layout))
        return "a .jps result holds both views in one picture: --output-layout sbs, cross, over-under or "
               "under-over, not " + name;
    if (formatName == "MPO" && given)
        return "a .mpo result holds the two views as they are: it takes no --output-layout";
    return {};
}

ResultSize ResultSizeOf(OutputLayout layout, bool half, int width, int height)
{
    switch (layout) {
    case OutputLayout::SideBySide:
    // When halved, each view takes (width + 1) / 2 columns, as HalveRow makes them: a width of 7
    // gives a result 8 wide.
    case OutputLayout::Cross: return {half ? 2 * ((width + 1) / 2) : 2 * width, height};
    case OutputLayout::OverUnder:
    case OutputLayout::UnderOver: return {width, half ? 2 * ((height + 1) / 2) : 2 * height};
    case OutputLayout::Wiggle: return {width, 2 * height};
    default: return {width, height};
    }
}

StackedParts StackedPartsOf(OutputLayout layout, bool half, int height)
{
    // The second part starts below the first part's rows. For half over-under with a height of 5,
    // that is row 3, the count of halved rows. Wiggle never halves, so its second frame starts at
    // the full height. Each part is {view, first row}.
    const int second = layout == OutputLayout::Wiggle || !half ? height : (height + 1) / 2;
    switch (layout) {
    case OutputLayout::Right: return {{{1, 0}, {0, 0}}, 1};
    case OutputLayout::Left: return {{{0, 0}, {0, 0}}, 1};
    case OutputLayout::UnderOver: return {{{1, 0}, {0, second}}, 2};
    default: return {{{0, 0}, {1, second}}, 2};
    }
}

void HalveRow(const std::uint32_t* in, int width, std::uint32_t* out)
{
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) out[i] = Average(in[2 * i], in[2 * i + 1]);
    // With an odd width the last pixel is kept as it is, so the halved row holds (width + 1) / 2
    // pixels.
    if (width % 2) out[pairs] = in[width - 1];
}

void AverageRows(const std::uint32_t* a, const std::uint32_t* b, int width, std::uint32_t* out)
{
    for (int x = 0; x < width; ++x) out[x] = Average(a[x], b[x]);
}

void ShiftRow(const std::uint32_t* right, int width, int dx, std::uint32_t* out)
{
    // Columns x whose x + dx lies inside the row: [first, last).
    const int first = static_cast<int>(std::clamp<long long>(-static_cast<long long>(dx), 0, width));
    // Computed in long long so that width - dx cannot overflow. With width 5 and dx 2: first 0 and
    // last 3, so out[0..2] = right[2..4] and out[3..4] are zeroed. With dx -2: first 2 and last 5.
    const int last = static_cast<int>(std::clamp<long long>(static_cast<long long>(width) - dx, 0, width));
    std::fill(out, out + first, 0u);
    if (last > first) std::memcpy(out + first, right + first + dx, static_cast<std::size_t>(last - first) * 4);
    // When dx is at least the width, first and last are both 0; when dx is at most minus the
    // width, both are the width. In either case the whole row is zeroed.
    const int rest = std::max(first, last);
    std::fill(out + rest, out + width, 0u);
}

void ComposeRow(OutputLayout layout, bool half, int y, const std::uint32_t* left, const std::uint32_t* right,
                int width, std::uint32_t* out)
{
    switch (layout) {
    case OutputLayout::SideBySide:
    case OutputLayout::Cross: {
        const std::uint32_t* first = layout == OutputLayout::SideBySide ? left : right;
        const std::uint32_t* second = layout == OutputLayout::SideBySide ? right : left;
        if (half) {
            const int part = (width + 1) / 2;
            HalveRow(first, width, out);
            HalveRow(second, width, out + part);
        } else {
            std::memcpy(out, first, static_cast<std::size_t>(width) * 4);
            std::memcpy(out + width, second, static_cast<std::size_t>(width) * 4);
        }
        return;
    }
    case OutputLayout::Rows:
        // y is the row's place in the whole picture, not within its band, so the even rows come
        // from the left view whichever band they fall in.
        std::memcpy(out, y % 2 == 0 ? left : right, static_cast<std::size_t>(width) * 4);
        return;
    case OutputLayout::Columns:
    case OutputLayout::Checkerboard: {
        // Even columns (of even rows, for the checkerboard) from the left view.
        const int leftParity = layout == OutputLayout::Columns ? 0 : y % 2;
        int x = 0;
        for (; x + 1 < width; x += 2) {
            out[x] = leftParity == 0 ? left[x] : right[x];
            out[x + 1] = leftParity == 0 ? right[x + 1] : left[x + 1];
        }
        if (x < width) out[x] = leftParity == 0 ? left[x] : right[x];
        return;
    }
    default: std::memcpy(out, left, static_cast<std::size_t>(width) * 4); return;
    }
}

void ComposeBand(OutputLayout layout, bool half, int top, const TBitmap& left, const TBitmap& right, TBitmap& result)
{
    const int width = left.Width();
    // The band keeps its height. Only the width changes: for a half side-by-side result with width
    // 7, each row is 8 wide.
    result.SetSizeForOverwrite(ResultSizeOf(layout, half, width, left.Height()).width, left.Height());
    for (int y = 0; y < left.Height(); ++y)
        ComposeRow(layout, half, top + y, left.Row(y), right.Row(y), width, result.MutableRow(y));
}

bool PutLayoutRows(OutputLayout layout, bool half, int width, int height, const ViewBandReader& read, RowSink& sink,
                   const std::function<void(int rows)>& rowsDone)
{
    const std::int64_t rowBytes = std::int64_t{width} * 4;
    // An even number of rows, so that the rows averaged for a half height
    // lie in one band.
    const int rowsPerBand = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{4} << 20) / rowBytes, 2, 32)) / 2 * 2;
    TBitmap first, second, result;
    if (KindOf(layout) == LayoutKind::RowWise) {
        for (int top = 0; top < height; top += rowsPerBand) {
            const int count = std::min(rowsPerBand, height - top);
            read(0, top, count, first);
            read(1, top, count, second);
            ComposeBand(layout, half, top, first, second, result);
            if (!sink.PutRows(top, result)) return false;
            // Reports rows read from one view. A stacked layout with two parts reports each row
            // twice.
            rowsDone(count);
        }
        return true;
    }
    // Halving the width happens in ComposeRow; only over-under and under-over halve rows here.
    const bool halfHeight = half && (layout == OutputLayout::OverUnder || layout == OutputLayout::UnderOver);
    const StackedParts parts = StackedPartsOf(layout, half, height);
    for (int p = 0; p < parts.count; ++p) {
        const StackedPart& part = parts.parts[p];
        for (int top = 0; top < height; top += rowsPerBand) {
            const int count = std::min(rowsPerBand, height - top);
            read(part.view, top, count, first);
            const TBitmap* out = &first;
            if (halfHeight) {
                // Rows 2i and 2i + 1 averaged; a last odd row kept.
                const int rows = (count + 1) / 2;
                result.SetSizeForOverwrite(width, rows);
                for (int i = 0; i < rows; ++i) {
                    if (2 * i + 1 < count)
                        AverageRows(first.Row(2 * i), first.Row(2 * i + 1), width, result.MutableRow(i));
                    else
                        std::memcpy(result.MutableRow(i), first.Row(2 * i), static_cast<std::size_t>(width) * 4);
                }
                out = &result;
            }
            // Because every band but the last starts on an even row, top / 2 is exact: the band at
            // top 32 lands at row 16 of its part.
            if (!sink.PutRows(part.firstRow + (halfHeight ? top / 2 : top), *out)) return false;
            rowsDone(count);
        }
    }
    return true;
}

}  // namespace zorvel::formats
