#include "methods/ViewingModel.h"

#include <algorithm>

namespace zorvel::methods {

namespace {

// XYZ of each measured LCD channel behind a filter: column j is channel j.
Matrix3 ChannelsThrough(const Transmittance& filter)
{
    Matrix3 m{};
    for (int i = 0; i < spectral::kSamples; ++i)
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                m[k][j] += spectral::kCie1931[i][k] * filter[i] * spectral::kLcdPrimaries[i][j];
    return m;
}

// The mixing of the measured channels that shows sRGB on the bare display.
const Matrix3& SrgbMixing()
{
    static const Matrix3 mixing = Multiply(Inverse(ChannelsThrough(ClearFilter())), SrgbToXyz());
    return mixing;
}

}  // namespace

Transmittance FilterFromTable(const double (&percent)[spectral::kFilterSamples])
{
    Transmittance t{};
    for (int i = 0; i < spectral::kSamples; ++i) {
        const double nm = spectral::kFirstNm + i * spectral::kStepNm;
        const double position = std::clamp((nm - spectral::kFilterFirstNm) / spectral::kFilterStepNm, 0.0,
                                           double{spectral::kFilterSamples - 1});
        const int below = std::min(static_cast<int>(position), spectral::kFilterSamples - 2);
        const double f = position - below;
        t[i] = ((1 - f) * percent[below] + f * percent[below + 1]) / 100.0;
    }
    return t;
}

Transmittance ClearFilter()
{
    Transmittance t;
    t.fill(1.0);
    return t;
}

ViewingModel::ViewingModel(const Transmittance& leftFilter, const Transmittance& rightFilter)
{
    const Transmittance* filters[2] = {&leftFilter, &rightFilter};
    for (int eye = 0; eye < 2; ++eye) {
        eyeMatrix_[eye] = Multiply(ChannelsThrough(*filters[eye]), SrgbMixing());
        eyeWhite_[eye] = Apply(eyeMatrix_[eye], 1, 1, 1);
    }
}

ViewingModel::ViewingModel(const Matrix3& leftEye, const Matrix3& rightEye)
    : eyeMatrix_{leftEye, rightEye},
      eyeWhite_{Apply(leftEye, 1, 1, 1), Apply(rightEye, 1, 1, 1)}
{
}

ViewingModel ViewingModel::ForGlasses(Glasses glasses)
{
    using namespace spectral;
    // Kodak's own pairing for two-colour viewing (Nos. 25 and 44); for the
    // other glasses the tricolour filters of the same hues. Typical filter
    // samples stand in for the lenses of real glasses, which vary.
    switch (glasses) {
    case Glasses::RedCyan: return ViewingModel(FilterFromTable(kWratten25), FilterFromTable(kWratten44));
    case Glasses::GreenMagenta: return ViewingModel(FilterFromTable(kWratten58), FilterFromTable(kWratten32));
    case Glasses::AmberBlue: break;
    }
    return ViewingModel(FilterFromTable(kWratten15), FilterFromTable(kWratten47B));
}

Xyz ViewingModel::Seen(Eye eye, Color c) const
{
    return Apply(EyeMatrix(eye), SrgbByteToLinear(c.r), SrgbByteToLinear(c.g), SrgbByteToLinear(c.b));
}

Lab ViewingModel::ViewLab(Color c)
{
    return XyzToLab(Apply(SrgbToXyz(), SrgbByteToLinear(c.r), SrgbByteToLinear(c.g), SrgbByteToLinear(c.b)),
                    D65White());
}

}  // namespace zorvel::methods
