#pragma once

#include <array>
#include <cstdint>

// The colour arithmetic of the viewing model: sRGB decoding, CIE XYZ, CIELAB
// and the CIEDE2000 colour difference, in double precision.
namespace zorvel::methods {

struct Xyz {
    double x = 0;
    double y = 0;
    double z = 0;
};

struct Lab {
    double l = 0;
    double a = 0;
    double b = 0;
};

using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
// Throws std::domain_error for a singular matrix.
Matrix3 Inverse(const Matrix3& m);
inline Xyz Apply(const Matrix3& m, double r, double g, double b)
{
    return Xyz{m[0][0] * r + m[0][1] * g + m[0][2] * b, m[1][0] * r + m[1][1] * g + m[1][2] * b,
               m[2][0] * r + m[2][1] * g + m[2][2] * b};
}

// The sRGB curve (IEC 61966-2-1): an encoded value in [0, 1] to linear light.
double SrgbToLinear(double encoded);
// The same for each 8-bit value, from a table.
double SrgbByteToLinear(std::uint8_t value);

// Linear sRGB to XYZ, D65 white of luminance 1 (IEC 61966-2-1).
const Matrix3& SrgbToXyz();
Xyz D65White();

// CIELAB of a colour relative to the white it is seen against.
Lab XyzToLab(Xyz colour, Xyz white);

// CIEDE2000 with kL = kC = kH = 1 (CIE 142-2001; the formulas as in Sharma,
// Wu and Dalal, Color Research & Application 30(1), 2005).
double Ciede2000(const Lab& first, const Lab& second);

}  // namespace zorvel::methods
