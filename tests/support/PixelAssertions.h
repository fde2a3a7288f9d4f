/*
 * Builds test pictures from rows of colours or from a single colour, and compares two pictures for
 * use inside EXPECT_TRUE. The comparison reports either the size mismatch or the first differing
 * pixel and its channel, and PrintTo makes gtest print a Color as (r, g, b).
 */
#pragma once

#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Bitmap.h"

namespace zorvel {
// gtest prints colours as (r, g, b).
inline void PrintTo(Color c, std::ostream* out) { *out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")"; }
}  // namespace zorvel

namespace zorvel::testing {

// Gives the same text as PrintTo, for failure messages; the channels are widened to int so they
// print as numbers.
inline std::string Describe(Color c)
{
    std::ostringstream out;
    out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
    return out.str();
}

// A picture from rows of colours (top row first).
inline TBitmap MakePicture(const std::vector<std::vector<Color>>& rows)
{
    TBitmap picture;
    const int height = static_cast<int>(rows.size());
    // The width comes from the first row, so every row must be that long; no rows give an empty
    // picture, and {{a, b}} gives a 2 x 1 picture.
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    return picture;
}

// A picture of one colour.
inline TBitmap FilledPicture(int width, int height, Color c)
{
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.SetPixel(x, y, c);
    return picture;
}

// Says which pixel and which channel differ first.
inline ::testing::AssertionResult PicturesEqual(const TBitmap& expected, const TBitmap& actual)
{
    // Sizes are compared first, then pixels row by row, so the first difference reported has the
    // lowest y and then the lowest x. For example, expected (10, 20, 30) against actual (10, 25,
    // 31) names green.
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height())
        return ::testing::AssertionFailure() << "size " << actual.Width() << " x " << actual.Height()
                                             << ", expected " << expected.Width() << " x " << expected.Height();
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            const Color e = expected.Pixel(x, y);
            const Color a = actual.Pixel(x, y);
            if (e != a) {
                const char* channel = e.r != a.r ? "red" : e.g != a.g ? "green" : "blue";
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << Describe(a)
                                                     << ", expected " << Describe(e) << " (" << channel << " differs)";
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace zorvel::testing
