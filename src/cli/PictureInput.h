#pragma once

#include <memory>
#include <string>

#include "formats/RowSource.h"
#include "formats/StereoFiles.h"
#include "platform/Bitmap.h"

namespace zorvel::cli {

// The pictures zorvel-cli reads, by name: a regular file, or "-" for
// standard input, which is read whole the first time it is asked for and
// kept, so that every later reader of "-" gets the same bytes. The reader is
// chosen by the content (formats::OpenPictureRows).

// The picture's rows. Throws PlatformError.
std::unique_ptr<formats::RowSource> OpenPicture(const std::string& name);

// All the bytes of the file (for a file holding both views). Throws PlatformError.
formats::SharedBytes ReadPictureFile(const std::string& name);

// The whole first picture of the file. Throws PlatformError.
TBitmap ReadWholePicture(const std::string& name);

// Every row of a source, into one picture.
TBitmap ReadAllRows(formats::RowSource& source);

struct StereoSettings;

// The two views of one file holding both (an MPO, a JPS, or a picture cut by
// settings.layout), and the horizontal offset the file asks for. A file named
// .jps without a descriptor is cut as its format defines. Throws
// PlatformError, with formats::kOnePictureMessage for a file of one view.
formats::StereoViews OpenStereoFile(const std::string& name, const StereoSettings& settings);

// True for the name that stands for standard input.
bool IsStandardInput(const std::string& name);

}  // namespace zorvel::cli
