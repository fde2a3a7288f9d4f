#include "picture_files/SourcePictures.h"

#include "formats/PictureFormats.h"

namespace zorvel {

namespace {

std::string::size_type NameStart(const std::string& fileName)
{
    // Both separators count: names may come from either kind of system.
    const auto separator = fileName.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

ReadingRoute ChooseRoute(int filterIndex, const std::string& fileName)
{
    if (filterIndex == kJpegKind) return ReadingRoute::Jpeg;
    // Only the lower-case extensions: any other name goes to the loader.
    const formats::PictureFormat* format = formats::FormatOfExactExtension(FileExtension(fileName), formats::kWindowLoads);
    if (format && format->kind == PictureKind::Jpeg) return ReadingRoute::Jpeg;
    return ReadingRoute::Bitmap;
}

std::string FolderPart(const std::string& fileName) { return fileName.substr(0, NameStart(fileName)); }

std::string FileExtension(const std::string& fileName)
{
    const auto start = NameStart(fileName);
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || dot < start) return {};
    return fileName.substr(dot);
}

std::string BaseName(const std::string& fileName)
{
    const auto start = NameStart(fileName);
    const std::string name = fileName.substr(start);
    return name.substr(0, name.size() - FileExtension(fileName).size());
}

std::string PairOutputName(const std::string& leftName, const std::string& rightName)
{
    return FolderPart(rightName) + BaseName(leftName) + "_" + BaseName(rightName) + ".bmp";
}

bool AcceptRightPicture(Workspace& workspace, const TBitmap& candidate)
{
    const TBitmap& left = workspace.LeftSlot.Working;
    if (candidate.Height() != left.Height() || candidate.Width() != left.Width()) return false;
    FillSlot(workspace.RightSlot, candidate);
    return true;
}

void FillSlot(PictureSlot& slot, const TBitmap& picture)
{
    slot.Working.Assign(picture);
    slot.Loaded.Assign(slot.Working);
    slot.Ready = true;
}

}  // namespace zorvel
