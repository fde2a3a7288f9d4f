#include "methods/MatrixText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zorvel::methods {

namespace {

bool Separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && Separator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !Separator(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

double Weight(const std::string& field, int number)
{
    const std::string where = "line " + std::to_string(number) + ": ";
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (end != field.c_str() + field.size() || errno == ERANGE || !std::isfinite(value))
        throw MatrixTextError(where + "'" + field + "' is not a number");
    if (std::fabs(value) > kMaxMatrixWeight)
        throw MatrixTextError(where + field + " is outside -100 to 100");
    return value;
}

}  // namespace

MethodMatrix ParseMatrixText(const std::string& text)
{
    MethodMatrix matrix{};
    int rows = 0;
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::vector<std::string> fields = Fields(line);
        if (fields.empty() || fields[0][0] == '#') continue;
        if (fields.size() != 3)
            throw MatrixTextError("line " + std::to_string(number) + ": expected three numbers (weights of r, g, b), found " +
                                  std::to_string(fields.size()) + " fields");
        if (rows == 6) throw MatrixTextError("line " + std::to_string(number) + ": more than six rows");
        double(&row)[3] = rows < 3 ? matrix.left[rows] : matrix.right[rows - 3];
        for (int k = 0; k < 3; ++k) row[k] = Weight(fields[static_cast<std::size_t>(k)], number);
        ++rows;
    }
    if (rows != 6)
        throw MatrixTextError("expected six rows of three numbers (left R, G, B, then right R, G, B), found " +
                              std::to_string(rows));
    return matrix;
}

}  // namespace zorvel::methods
