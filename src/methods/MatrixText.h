#pragma once

#include <stdexcept>
#include <string>

#include "methods/Methods.h"

namespace zorvel::methods {

// A user's matrix text that cannot be read; what() names the line at fault.
class MatrixTextError : public std::runtime_error {
public:
    explicit MatrixTextError(const std::string& message) : std::runtime_error(message) {}
};

// The weights of a matrix file: six rows of three numbers separated by spaces,
// tabs or commas, the left matrix's rows R, G, B and then the right's, each
// row's columns the inputs r, g, b. Blank lines and lines starting with # are
// skipped. Every weight lies within [-kMaxMatrixWeight, kMaxMatrixWeight].
MethodMatrix ParseMatrixText(const std::string& text);

inline constexpr double kMaxMatrixWeight = 100;

}  // namespace zorvel::methods
