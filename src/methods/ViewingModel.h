#pragma once

#include <array>

#include "methods/Colorimetry.h"
#include "methods/Methods.h"
#include "methods/SpectralData.h"
#include "platform/Bitmap.h"

// How a viewer sees an anaglyph on a display through coloured glasses.
//
// The display is an sRGB LCD: its red, green and blue channels emit the
// measured spectra of an LCD (SpectralData.cpp), mixed by the one 3 x 3 matrix
// that makes their colours without glasses exactly the sRGB primaries, with
// white D65 of luminance 1 (the colour management of a panel that shows sRGB;
// one weight is negative, -7 % of the green spectrum in blue, since the
// panel's own blue is slightly less saturated than sRGB's). An eye behind a
// filter of transmittance T receives, for linear drive (r, g, b),
// XYZ = sum over wavelength of cmf(l) T(l) (r SR(l) + g SG(l) + b SB(l)),
// with the CIE 1931 2-degree colour matching functions.
//
// Adaptation: each eye adapts to the display's white seen through its own
// filter (as a white card looks white behind a lens after a moment), so what
// an eye sees is put into CIELAB against that filtered white. The colour a
// view holds is its sRGB colour on the bare display, in CIELAB against D65.
namespace zorvel::methods {

enum class Eye { Left = 0, Right = 1 };

// Transmittance (0 to 1) at the 81 wavelengths of the spectral tables.
using Transmittance = std::array<double, spectral::kSamples>;

// A filter table in percent at 400 to 700 nm by 10 nm, interpolated linearly
// and held at its end values beyond.
Transmittance FilterFromTable(const double (&percent)[spectral::kFilterSamples]);
// No filter: transmittance 1 everywhere.
Transmittance ClearFilter();

class ViewingModel {
public:
    ViewingModel(const Transmittance& leftFilter, const Transmittance& rightFilter);
    // Each eye's linear RGB to XYZ given directly (idealised viewers in tests).
    ViewingModel(const Matrix3& leftEye, const Matrix3& rightEye);

    // The model of each pair of glasses the methods know.
    static ViewingModel ForGlasses(Glasses glasses);

    // Linear RGB drive to the XYZ an eye receives.
    const Matrix3& EyeMatrix(Eye eye) const { return eyeMatrix_[Index(eye)]; }
    // The display's white through the eye's filter: what that eye adapts to.
    Xyz EyeWhite(Eye eye) const { return eyeWhite_[Index(eye)]; }

    Xyz Seen(Eye eye, Color c) const;
    Lab SeenLab(Eye eye, Color c) const { return XyzToLab(Seen(eye, c), EyeWhite(eye)); }

    // A view's colour on the bare display, against D65.
    static Lab ViewLab(Color c);

private:
    static int Index(Eye eye) { return static_cast<int>(eye); }

    Matrix3 eyeMatrix_[2];
    Xyz eyeWhite_[2];
};

}  // namespace zorvel::methods
