#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/JpegDecoder.h"
#include "formats/RowSource.h"

namespace zorvel::formats {

// The message for a file given alone that holds a single view.
inline constexpr const char* kOnePictureMessage = "holds one picture, not a stereo pair";

// How one picture holds both views: side by side (the left view on the
// left: sbs; on the right: cross) or one over the other (the left view on
// top: over-under; below: under-over).
enum class StereoLayout { None, SideBySide, Cross, OverUnder, UnderOver };

// "sbs", "cross", "over-under", "under-over"; nullopt for anything else.
std::optional<StereoLayout> StereoLayoutNamed(const std::string& name);
// The name of a layout; empty for None.
std::string StereoLayoutName(StereoLayout layout);

// One picture of a Multi-Picture Format file (CIPA DC-007): its attribute
// (flags and type code) and where its JPEG lies in the file.
struct MpfImage {
    std::uint32_t attribute;
    std::size_t offset;
    std::size_t size;
};

inline constexpr std::uint32_t kMpfTypeMask = 0xFFFFFF;
inline constexpr std::uint32_t kMpfLargeThumbnailVga = 0x010001;
inline constexpr std::uint32_t kMpfLargeThumbnailFullHd = 0x010002;
inline constexpr std::uint32_t kMpfDisparity = 0x020002;
inline constexpr std::uint32_t kMpfBaselinePrimary = 0x030000;
// More pictures than any camera writes into one file.
inline constexpr std::uint32_t kMaxMpfImages = 64;

// The MP index of the APP2 "MPF" segment of the JPEG that starts the data:
// its pictures in index order. Empty when the JPEG has no such segment
// before its first scan. Throws PlatformError "MPO index is not valid: ..."
// for an index that cannot be right: past the end of its segment or of the
// file, more than kMaxMpfImages pictures, pictures overlapping each other,
// or one that does not start as a JPEG.
std::vector<MpfImage> ReadMpfIndex(const std::uint8_t* data, std::size_t size);

// The APP3 "_JPSJPS_" descriptor of a stereoscopic JPEG.
struct JpsDescriptor {
    bool stereo = true;                           // media type: stereo, not mono
    StereoLayout layout = StereoLayout::Cross;    // None for a layout we do not cut
    bool halfWidth = false;
    bool halfHeight = false;
};

// The descriptor of the JPEG that starts the data, or nullopt when it has
// none. Throws PlatformError "JPS descriptor is not valid" for one cut short.
std::optional<JpsDescriptor> ReadJpsDescriptor(const std::uint8_t* data, std::size_t size);

// Fujifilm's parallax of an MPO's second picture (maker note tag 0xB211), as
// the horizontal offset in pixels of a picture `width` wide; nullopt when absent.
std::optional<int> FujifilmParallax(const std::uint8_t* jpeg, std::size_t size, int width);

// How a file given alone is to be read as a pair.
struct StereoOptions {
    StereoLayout layout = StereoLayout::None;  // --layout; None: from the file
    bool half = false;                         // --half: views stretched back to full size
    bool jpsName = false;                      // the file is named .jps
    // The most a JPEG of several scans may take for its coefficients, for
    // each decompression of the file's pictures.
    std::int64_t jpegWorkingMemory = kJpegWorkingMemory;
};

struct StereoViews {
    std::unique_ptr<RowSource> left;
    std::unique_ptr<RowSource> right;
    std::optional<int> dx;  // an offset the file asks for (Fujifilm's parallax)
};

// The two views of one file: an MPO's first picture and the next that is a
// view (not a large thumbnail, not an HDR gain map); a JPS cut by its
// descriptor (without one: side by side, right view first); any picture
// cut by options.layout. A picture stretched to full size doubles its width
// or height with linear interpolation. Throws PlatformError with
// kOnePictureMessage for a file holding one view only, and the readers' errors.
// No view is decoded whole: each reads its own rows as they are asked for.
StereoViews OpenStereoViews(SharedBytes bytes, const StereoOptions& options);

// Opens the picture afresh, with a reader of its own, each time it is called.
using PictureOpener = std::function<std::unique_ptr<RowSource>()>;

// The two views of the picture `open` opens, cut by layout (not None) and
// stretched by half as OpenStereoViews does. The picture is opened twice:
// each view reads the source rows that hold it, in order, a few at a time,
// so neither the picture nor a view is ever held whole, whatever the order
// in which the two views' rows are asked for.
StereoViews CutStereoPicture(const PictureOpener& open, StereoLayout layout, bool half);

}  // namespace zorvel::formats
