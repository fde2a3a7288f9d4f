#pragma once

#include <memory>
#include <string>

#include "formats/RowSource.h"
#include "formats/StereoFiles.h"
#include "platform/Bitmap.h"

namespace zorvel::pipeline {

// The pictures the pipeline reads, by name: a regular file, or "-" for
// standard input. Standard input is read the first time it is asked for: its
// first bytes must start a picture (else "empty file" or "unsupported picture
// format" at once), the rest, at most 8 GiB, goes to a temporary file without
// a name that every later reader of "-" reads by position, as it would a
// file. The reader is chosen by the content (formats::OpenPictureRows).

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
// settings.layout), and the horizontal offset the file asks for. Each view
// reads its own rows as they are asked for; every JPEG in it takes at most a
// side's share of a pair's memory (kSideHeldMemory) for its coefficients. A file named
// .jps without a descriptor is cut as its format defines. Throws
// PlatformError, with formats::kOnePictureMessage for a file of one view.
formats::StereoViews OpenStereoFile(const std::string& name, const StereoSettings& settings);

// True for the name that stands for standard input.
bool IsStandardInput(const std::string& name);

}  // namespace zorvel::pipeline
