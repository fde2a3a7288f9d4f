#pragma once

// Published spectral tables for the viewing model (sources in SpectralData.cpp).
namespace zorvel::methods::spectral {

// 380 to 780 nm in 5 nm steps.
inline constexpr int kSamples = 81;
inline constexpr int kFirstNm = 380;
inline constexpr int kStepNm = 5;

extern const double kCie1931[kSamples][3];
extern const double kLcdPrimaries[kSamples][3];

// Filter transmittances in percent, 400 to 700 nm in 10 nm steps.
inline constexpr int kFilterSamples = 31;
inline constexpr int kFilterFirstNm = 400;
inline constexpr int kFilterStepNm = 10;

extern const double kWratten25[kFilterSamples];
extern const double kWratten44[kFilterSamples];
extern const double kWratten58[kFilterSamples];
extern const double kWratten32[kFilterSamples];
extern const double kWratten15[kFilterSamples];
extern const double kWratten47B[kFilterSamples];

}  // namespace zorvel::methods::spectral
