#include "workspace/Workspace.h"

namespace zorvel {

void InitialiseWorkspace(Workspace& workspace)
{
    workspace.LeftSlot = PictureSlot{};
    workspace.RightSlot = PictureSlot{};
    workspace.ResultSlot = PictureSlot{};
    workspace.BatchLeftName.clear();
    workspace.BatchRightName.clear();
    workspace.BatchOutputName.clear();
    workspace.LastPictureKind = 1;
    workspace.TargetDialog.reset();
}

void PrepareResult(Workspace& workspace, int width, int height)
{
    // The join writes every pixel: the old ones need not be cleared.
    workspace.ResultSlot.Working.SetSizeForOverwrite(width, height);
}

}  // namespace zorvel
