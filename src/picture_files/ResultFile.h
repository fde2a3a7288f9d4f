#pragma once

#include <string>

#include "platform/Bitmap.h"

namespace zorvel {

// The choose-file dialog's filter, as the 32-bit result is written.
inline constexpr const char* kResultFilter = "Windows Bitmap 32-bit|*bmp";
inline constexpr const char* kChooseFileMessage = "Выберите файл!";

// The name a chosen file is written under: ".bmp" is appended unless the
// name already ends in ".bmp" in any letter case.
std::string WithBmpSuffix(const std::string& chosenName);

// Writes the result as a 32-bit bitmap, replacing a file of that name in one
// step; a failure leaves the previous file intact and throws PlatformError.
void WriteResultFile(const TBitmap& result, const std::string& fileName);

}  // namespace zorvel
