/*
 * Turns a card's two hand-set photograph boxes into the comma-separated text zorvel-cli takes and
 * back, and checks them against a scan's size. CardBoxesText writes each number with Shortest.
 * ParseCardBoxes splits at commas, reads each piece through Number, and fills the left box from
 * the first half and the right box from the second. The two agree on the count rule: either box
 * being turned makes the text carry a turn for both.
 */
#include "pipeline/CardBoxes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Error.h"

namespace zorvel::pipeline {

namespace {

// The fewest significant digits that read back as the same double.
std::string Shortest(double value)
{
    char text[40];
    // Whole values are printed with no decimals; the digit loop below would write 1000000 as
    // "1e+06", since that already reads back as the same value.
    if (value == std::trunc(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // Seventeen significant digits always read back as the same double, so the loop always ends on
    // a fitting text; 0.1 stops at one digit, "0.1".
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// Numbers beyond any scan: they would only overflow the cut's size.
constexpr double kMaxCoordinate = 1e7;

double Number(const std::string& text)
{
    // strtod would skip leading blanks, so a leading blank is refused here. An empty piece, from
    // ",," or a trailing comma, is refused too.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        throw CardBoxesError("'" + text + "' is not a number");
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole piece must be used, so "12px" fails. ERANGE catches overflow and underflow, and
    // isfinite refuses the "inf" and "nan" that strtod accepts.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(value) || std::fabs(value) > kMaxCoordinate)
        throw CardBoxesError("'" + text + "' is not a number");
    return value;
}

}  // namespace

std::string CardBoxesText(const CardBoxes& boxes)
{
    // If either box is turned, both boxes get a turn written, zero for the unturned one, so the
    // text has 10 numbers and ParseCardBoxes splits it into halves of five.
    const bool turned = boxes[0].degrees != 0 || boxes[1].degrees != 0;
    std::string text;
    for (const cards::CardBox& box : boxes) {
        for (const double value : {box.x, box.y, box.width, box.height}) text += Shortest(value) + ",";
        if (turned) text += Shortest(box.degrees) + ",";
    }
    // Drops the trailing comma; the text is never empty because there are always two boxes.
    text.pop_back();
    return text;
}

CardBoxes ParseCardBoxes(const std::string& text)
{
    std::vector<double> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // The last piece runs to the end of the text. A trailing comma leaves an empty piece,
        // which Number refuses.
        numbers.push_back(Number(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 8 && numbers.size() != 10)
        throw CardBoxesError("expected X,Y,W,H for each photograph (8 numbers), or X,Y,W,H,DEG (10), got " +
                             std::to_string(numbers.size()));
    // each is 4 or 5, so the right box's numbers start at numbers[each].
    const std::size_t each = numbers.size() / 2;
    CardBoxes boxes;
    for (std::size_t i = 0; i < 2; ++i) {
        const double* n = &numbers[i * each];
        cards::CardBox& box = boxes[i];
        // Boxes given without a turn get 0 degrees.
        box = {n[0], n[1], n[2], n[3], each == 5 ? n[4] : 0.0};
        const char* const side = i == 0 ? "the left box" : "the right box";
        if (box.width < 1 || box.height < 1)
            throw CardBoxesError(std::string(side) + " is less than a pixel wide or high");
        if (std::fabs(box.degrees) > kMaxBoxDegrees)
            throw CardBoxesError(std::string(side) + " is turned by more than 45 degrees");
    }
    return boxes;
}

void CheckBoxesInScan(const CardBoxes& boxes, int scanWidth, int scanHeight)
{
    // Each corner may lie from -1.5 up to the size plus 0.5. On a scan 4000 wide, a corner at x
    // 4000.4 passes and one at 4000.6 throws. This throws PlatformError, not CardBoxesError,
    // because the text itself was read without error.
    for (std::size_t i = 0; i < 2; ++i)
        for (const cards::Corner& corner : cards::CornersOfBox(boxes[i]))
            if (corner.x < -1.5 || corner.y < -1.5 || corner.x > scanWidth + 0.5 || corner.y > scanHeight + 0.5)
                throw PlatformError(std::string(i == 0 ? "the left" : "the right") + " photograph's box reaches " +
                                    "outside the scan (" + std::to_string(scanWidth) + " x " +
                                    std::to_string(scanHeight) + ")");
}

}  // namespace zorvel::pipeline
