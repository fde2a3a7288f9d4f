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

// The folder of the preview file: runtimeFolder, the user's private runtime
// folder, when there is one; otherwise a new folder of our own made under
// temporaryBase exclusively, with a name nobody can guess beforehand and
// mode 0700. Throws PlatformError when no such folder can be made.
std::string PreviewFolder(const std::string& runtimeFolder, const std::string& temporaryBase);

// Writes the result as "temp.bmp" in folder, replacing the previous preview,
// readable and writable by the user alone (mode 0600); a link of that name
// is replaced, never followed. Returns the file's name.
std::string WritePreviewFile(const TBitmap& result, const std::string& folder);

}  // namespace zorvel
