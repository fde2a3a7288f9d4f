#include "methods/Colorimetry.h"

#include <cmath>
#include <stdexcept>

namespace zorvel::methods {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Degrees(double radians) { return radians * 180.0 / kPi; }
double Radians(double degrees) { return degrees * kPi / 180.0; }

struct ByteTable {
    double linear[256];
    ByteTable()
    {
        for (int i = 0; i < 256; ++i) linear[i] = SrgbToLinear(i / 255.0);
    }
};

double LabF(double t)
{
    constexpr double kEpsilon = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

}  // namespace

Matrix3 Multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

Matrix3 Inverse(const Matrix3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-300) throw std::domain_error("singular matrix");
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i], by cyclic indices.
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

double SrgbToLinear(double encoded)
{
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double SrgbByteToLinear(std::uint8_t value)
{
    static const ByteTable table;
    return table.linear[value];
}

const Matrix3& SrgbToXyz()
{
    static const Matrix3 m{{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}};
    return m;
}

Xyz D65White()
{
    const Matrix3& m = SrgbToXyz();
    return Apply(m, 1, 1, 1);
}

Lab XyzToLab(Xyz colour, Xyz white)
{
    const double fx = LabF(colour.x / white.x);
    const double fy = LabF(colour.y / white.y);
    const double fz = LabF(colour.z / white.z);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double Ciede2000(const Lab& first, const Lab& second)
{
    constexpr double k25To7 = 6103515625.0;  // 25^7
    auto pow7 = [](double v) {
        const double v2 = v * v;
        return v2 * v2 * v2 * v;
    };
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double c7 = pow7((c1 + c2) / 2);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + k25To7)));
    const double a1 = (1 + g) * first.a;
    const double a2 = (1 + g) * second.a;
    const double c1p = std::hypot(a1, first.b);
    const double c2p = std::hypot(a2, second.b);

    // Hue angles in degrees, 0 for a neutral colour.
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        const double h = Degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(first.b, a1);
    const double h2 = hue(second.b, a2);

    const double dL = second.l - first.l;
    const double dC = c2p - c1p;
    double dh = 0;
    if (c1p * c2p != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(Radians(dh / 2));

    const double lMean = (first.l + second.l) / 2;
    const double cpMean = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (c1p * c2p != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hMean /= 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }

    // T from the multiples of the mean hue, by the angle-sum formulas: one
    // sine and one cosine instead of four cosines.
    const double cosH = std::cos(Radians(hMean)), sinH = std::sin(Radians(hMean));
    const double cos2H = 2 * cosH * cosH - 1, sin2H = 2 * sinH * cosH;
    const double cos3H = cos2H * cosH - sin2H * sinH, sin3H = sin2H * cosH + cos2H * sinH;
    const double cos4H = 2 * cos2H * cos2H - 1, sin4H = 2 * sin2H * cos2H;
    auto cosMinus = [](double cosA, double sinA, double degrees) {  // cos(A - degrees)
        return cosA * std::cos(Radians(degrees)) + sinA * std::sin(Radians(degrees));
    };
    const double t = 1 - 0.17 * cosMinus(cosH, sinH, 30) + 0.24 * cos2H + 0.32 * cosMinus(cos3H, sin3H, -6) -
                     0.20 * cosMinus(cos4H, sin4H, 63);
    const double dTheta = 30 * std::exp(-((hMean - 275) / 25) * ((hMean - 275) / 25));
    const double cp7 = pow7(cpMean);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + k25To7));
    const double l50 = (lMean - 50) * (lMean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cpMean;
    const double sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(Radians(2 * dTheta)) * rc;

    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

}  // namespace zorvel::methods
