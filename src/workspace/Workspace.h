#pragma once

#include <optional>
#include <string>

#include "platform/Bitmap.h"

namespace zorvel {

// One position for a picture: the picture as loaded (source of the reset
// commands), the picture the commands change and show, and whether a picture
// has been put there.
struct PictureSlot {
    TBitmap Loaded;
    TBitmap Working;
    bool Ready = false;
};

// Everything the program remembers between two clicks.
struct Workspace {
    PictureSlot LeftSlot;
    PictureSlot RightSlot;
    PictureSlot ResultSlot;  // only Working and Ready are used
    // File names a running batch hands to the load and choose-file commands.
    std::string BatchLeftName;
    std::string BatchRightName;
    std::string BatchOutputName;
    // Filter entry the open-picture dialog starts with: 1 bitmap, 2 JPEG.
    int LastPictureKind = 1;
    // The last choose-file dialog, represented by its file name: nullopt
    // until Choose file is first clicked, empty until that dialog is confirmed.
    std::optional<std::string> TargetDialog;
};

// Start-up state: empty pictures, no slot ready, no batch names, kind 1, no dialog.
void InitialiseWorkspace(Workspace& workspace);

// Sets the size of the result picture, width first.
void PrepareResult(Workspace& workspace, int width, int height);

}  // namespace zorvel
