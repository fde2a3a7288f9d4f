#pragma once

#include <array>
#include <stdexcept>
#include <string>

#include "cards/Card.h"

namespace zorvel::pipeline {

// The two photographs' boxes on a card's scan, set by hand (left, right),
// used instead of the ones the search finds.
using CardBoxes = std::array<cards::CardBox, 2>;

// A card's boxes that cannot be read from their text.
class CardBoxesError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The largest turn of a box, either way, in degrees.
inline constexpr double kMaxBoxDegrees = 45;

// The boxes as zorvel-cli takes them: "X,Y,W,H,X,Y,W,H", or with each box's
// turn "X,Y,W,H,DEG,X,Y,W,H,DEG" when one is turned. Each number is written
// in the fewest digits that read back as the same number.
std::string CardBoxesText(const CardBoxes& boxes);

// Reads that text. Throws CardBoxesError for anything else: another count of
// numbers, a number that is not one, a width or height below one pixel, a
// turn past kMaxBoxDegrees.
CardBoxes ParseCardBoxes(const std::string& text);

// Throws PlatformError when a box reaches outside the scan (by more than a
// pixel: a box may take in its edge pixels whole).
void CheckBoxesInScan(const CardBoxes& boxes, int scanWidth, int scanHeight);

}  // namespace zorvel::pipeline
