#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/RowSink.h"
#include "formats/WriteOptions.h"

namespace zorvel::formats {

// Writes a baseline JPEG with libjpeg at options.quality, colour not
// subsampled (4:4:4): subsampling would smear the right view's colour
// errors into the left view's red channel. options.jpegRgb stores R, G, B
// instead of YCbCr, which keeps the channels apart altogether. Bands are
// copied as they come and encoded in order by a thread of the writer's own,
// so the threads that make the rows need not wait for it. With
// options.jpegStrips, each band is encoded by the thread that hands it over
// instead, in strips of 64 rows (gathered from smaller bands), each a
// restart interval, joined in order with restart markers: both threads
// encode, and the file's pixels are those of the one encoding.
void WriteJpeg(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce);

// An application segment: its marker (0xE0 + n for APPn) and its bytes
// after the length.
struct JpegSegment {
    int marker;
    std::vector<std::uint8_t> payload;
};

// What a JPEG holds besides its picture: the JFIF header or not (an Exif or
// MPF file has none), and segments written before the tables.
struct JpegExtras {
    bool jfif = true;
    std::vector<JpegSegment> segments;
};

// WriteJpeg with these extras.
void WriteJpegWith(const std::string& path, int width, int height, const WriteOptions& options,
                   const JpegExtras& extras, const std::function<void(RowSink&)>& produce);

// A JPEG encoded in memory as WriteJpeg encodes it: bands in any order and
// from any thread, then Finish. path names the file in messages.
class JpegEncoder : public RowSink {
public:
    JpegEncoder(const std::string& path, int width, int height, const WriteOptions& options,
                const JpegExtras& extras);
    ~JpegEncoder() override;
    bool PutRows(int firstRow, const TBitmap& band) override;
    bool WantsRowsInOrder() const override;
    // The file's bytes; throws PlatformError when rows are missing or the
    // encoder failed.
    std::vector<std::uint8_t> Finish();

private:
    struct Bands;
    std::string path_;
    std::unique_ptr<Bands> bands_;
};

}  // namespace zorvel::formats
