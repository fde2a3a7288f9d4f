#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/PictureFormats.h"

namespace zorvel::formats {

// Writes a JPS: a JPEG of the two views side by side (or one over the
// other), with an APP3 "_JPSJPS_" descriptor that says how, from
// options.jpsLeftFirst, jpsOverUnder and jpsHalf. The rows are given as the
// JPEG writer takes them.
void WriteJps(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce);

// Writes an MPO (CIPA DC-007): the left view and the right view as two
// baseline JPEGs, the first with the MP index (both "multi-frame disparity"
// pictures, the first the representative one) and options.exif when given.
// The rows given are the left view over the right one (height is twice a
// view's height, options.frames must be 2). Both views are encoded as their
// rows come and held compressed until the file is written.
void WriteMpo(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce);

// The Exif segment ("Exif\0\0" and the TIFF structure after it) of the JPEG
// that starts the data, or empty when it has none before its first scan.
std::vector<std::uint8_t> ExifSegmentOf(const std::uint8_t* data, std::size_t size);

// Hands each band given to it to the sink of the frame its rows belong to:
// row y of the stacked picture is row y % frameHeight of frame
// y / frameHeight. A band across two frames is cut in two.
class FrameRows : public RowSink {
public:
    FrameRows(std::vector<RowSink*> frames, int width, int frameHeight)
        : frames_(std::move(frames)), width_(width), frameHeight_(frameHeight)
    {
    }
    bool PutRows(int firstRow, const TBitmap& band) override;
    bool WantsRowsInOrder() const override
    {
        for (const RowSink* frame : frames_)
            if (frame->WantsRowsInOrder()) return true;
        return false;
    }

private:
    std::vector<RowSink*> frames_;
    int width_;
    int frameHeight_;
};

}  // namespace zorvel::formats
