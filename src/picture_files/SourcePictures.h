#pragma once

#include <string>

#include "platform/Bitmap.h"
#include "workspace/Workspace.h"

namespace zorvel {

// The open-picture dialog's filter: entry 1 bitmap, entry 2 JPEG.
inline constexpr const char* kOpenPictureFilter = "WIndows Bitmap|*.bmp|JPEG image|*.jpg;*.jpeg";
inline constexpr int kBitmapKind = 1;
inline constexpr int kJpegKind = 2;
inline constexpr const char* kSizeMismatchMessage = "Изображения должны иметь одинаковые размеры!";

enum class ReadingRoute { Jpeg, Bitmap };

// The JPEG route when the dialog closed on its JPEG entry, or when the file's
// extension is exactly ".jpeg" or ".jpg" (letter case counts); else the bitmap route.
ReadingRoute ChooseRoute(int filterIndex, const std::string& fileName);

// Parts of a full file name: the folder runs up to and including the last
// path separator; the extension runs from the file name's last dot (dot
// included) and is empty when it has none; the base name is what remains.
std::string FolderPart(const std::string& fileName);
std::string FileExtension(const std::string& fileName);
std::string BaseName(const std::string& fileName);

// Where a batch pair's result goes: the right picture's folder, then the two
// base names joined by "_", then ".bmp".
std::string PairOutputName(const std::string& leftName, const std::string& rightName);

// The size check of a right picture against the left one: on a match the
// candidate goes into RightSlot (Working and Loaded) and it becomes ready.
bool AcceptRightPicture(Workspace& workspace, const TBitmap& candidate);

// A loaded picture goes into a slot: Working takes it, Loaded copies Working.
void FillSlot(PictureSlot& slot, const TBitmap& picture);

}  // namespace zorvel
