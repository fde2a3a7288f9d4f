#pragma once

#include <algorithm>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::cards {

struct Corner {
    double x = 0;
    double y = 0;
};

// A rectangle on the scan: top left, top right, bottom right, bottom left,
// in scan pixels (pixel centres at whole numbers, so a scan w pixels wide
// spans -0.5 to w - 0.5).
using PhotoCorners = std::array<Corner, 4>;

struct CardPhotographs {
    PhotoCorners left;       // the part of each photograph cut out: inside
    PhotoCorners right;      // the print, below an arched or rounded top
    double tiltDegrees = 0;  // how far the prints lie turned counterclockwise on the scan, their mean
    TBitmap leftPicture;     // each part cut out upright
    TBitmap rightPicture;
};

// The scan in small, made a row at a time so that the scan is never whole
// in memory: each pixel the mean of factor x factor scan pixels, the factor
// the smallest whole number that makes it at most 800 pixels wide.
class CardOverview {
public:
    CardOverview(int scanWidth, int scanHeight);

    // The scan's rows, top first, each scanWidth pixels.
    void AddRow(const std::uint32_t* row);

    int ScanWidth() const { return scanWidth_; }
    int ScanHeight() const { return scanHeight_; }
    int Factor() const { return factor_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Red, green and blue planes, 0..255, row by row.
    const std::vector<float>& Channel(int c) const { return planes_[static_cast<std::size_t>(c)]; }

private:
    int scanWidth_, scanHeight_, factor_, width_, height_;
    int rowsAdded_ = 0;
    std::array<std::vector<float>, 3> planes_;
    std::array<std::vector<float>, 3> sums_;  // the small row being summed
};

// Where the two photographs are cut: their rectangles on the scan, each
// turned by its own angle.
struct CardLayout {
    PhotoCorners left, right;
    double leftDegrees = 0, rightDegrees = 0;  // counterclockwise on screen
};

// A photograph's box set by hand: the rectangle whose corner pixels' centres
// are (x, y) and (x + width - 1, y + height - 1), turned counterclockwise on
// screen by degrees about its centre.
struct CardBox {
    double x = 0, y = 0, width = 0, height = 0, degrees = 0;
};

PhotoCorners CornersOfBox(const CardBox& box);
// The box whose corners these are (the corners of a rectangle).
CardBox BoxOfCorners(const PhotoCorners& corners);
// The layout cut at the two boxes, left and right.
CardLayout LayoutOfBoxes(const CardBox& left, const CardBox& right);

// Finds the two photographs of a stereograph card on the overview of its
// scan. The two photographs of a card are the one pair of large regions
// that match each other: the card's left part is compared with its right
// part at every horizontal offset (the stereo base) and small vertical
// offset, the region where they agree is where the photographs are, and
// each print's sides are then found as the straight edge between it and
// the mount that holds along most of the side, with smooth mount beyond it;
// an arched or rounded top is followed where the mount's colour reaches
// down and the cut made below it. Throws PlatformError "No two photographs
// found on the card: ..." when the scan is blank or its two parts do not
// match (a single photograph, a page).
CardLayout FindCardLayout(const CardOverview& overview);

// One photograph cut out upright from scan rows given top first (bilinear).
// Only the rows from FirstRow() to LastRow() are looked at; the others may
// be skipped.
class PhotoCutter {
public:
    PhotoCutter(const PhotoCorners& corners, int scanWidth, int scanHeight);

    int FirstRow() const { return firstRow_; }
    int LastRow() const { return lastRow_; }
    // Scan row y (given in order, from FirstRow() to LastRow()).
    void AddRow(int y, const std::uint32_t* row);
    TBitmap Take() { return std::move(picture_); }

private:
    void Sample(int y);

    Corner origin_;  // the centre of the cut's top left pixel
    double cos_ = 1, sin_ = 0;
    int scanWidth_, scanHeight_;
    int firstRow_ = 0, lastRow_ = 0;
    std::vector<std::uint32_t> previous_, current_;
    int currentRow_ = -1;
    TBitmap picture_;
};

// Both photographs of a layout cut from scan rows given top first: the rows
// up to LastRow() are needed.
class CardCutter {
public:
    CardCutter(const CardLayout& layout, int scanWidth, int scanHeight);

    int LastRow() const { return std::max(left_.LastRow(), right_.LastRow()); }
    void AddRow(int y, const std::uint32_t* row)
    {
        left_.AddRow(y, row);
        right_.AddRow(y, row);
    }
    CardPhotographs Take();

private:
    CardLayout layout_;
    PhotoCutter left_, right_;
};

// The same for a scan held in memory: the layout found on its overview, the
// photographs cut out.
CardPhotographs FindCardPhotographs(const TBitmap& scan);

}  // namespace zorvel::cards
