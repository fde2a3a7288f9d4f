#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/RowSource.h"
#include "platform/Bitmap.h"

namespace zorvel {

// Decodes a JPEG held in memory with libjpeg at full size and its default
// settings (islow DCT, fancy upsampling) into 24-bit colour; a grayscale JPEG
// gives gray pixels, CMYK and YCCK give RGB. Warnings are ignored; a refused
// file throws PlatformError "JPEG error #N" with libjpeg's message code N.
// CMYK is read as Adobe applications write it (inverted, 255 = no ink) and
// shown as r = c * k / 255 rounded, like djpeg's PPM output. A picture of
// more than kMaxPicturePixels is refused before anything is allocated.
// A file of several scans, such as any progressive JPEG, also needs the
// coefficients of the whole picture while it is decoded (2 bytes a sample:
// 3 bytes a pixel at 4:2:0, 6 at 4:4:4); one that needs more than
// kJpegWorkingMemory for them is refused before they or the picture are
// allocated: that admits about 350 megapixels at 4:2:0, 175 at 4:4:4. A
// single-scan (baseline) JPEG needs only a few rows, whatever its size. A
// file of more than kMaxJpegScans scans is refused.
TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size);

// The most memory libjpeg may take for one picture beside the picture itself.
inline constexpr std::int64_t kJpegWorkingMemory = std::int64_t{1} << 30;

// The most scans a JPEG may have: a progressive file has about ten, and
// every scan costs a pass over the whole picture. The limit libjpeg-turbo
// suggests for files from anywhere.
inline constexpr int kMaxJpegScans = 500;

class InputFile;

// DecodeJpeg for an open file, read a piece at a time as libjpeg asks for
// it. Read errors are those of InputFile; a file that ends where the size it
// had when opened says there is more has been cut short while it was read,
// which is an error, not the end of a short JPEG.
TBitmap ReadJpeg(const InputFile& file);

// Opens and reads a JPEG file (errors of InputFile, then of DecodeJpeg).
TBitmap ReadJpegFile(const std::string& path);

// DecodeJpeg a few rows at a time, for a caller that never needs the whole
// picture in memory at once. Same settings, pixels and errors as DecodeJpeg,
// which is built on it. The JPEG bytes or the file must outlive the reader.
class JpegRowReader {
public:
    // Reads the header: header errors and the size limit are reported here.
    // A file of several scans may take at most workingMemory for its
    // coefficients.
    JpegRowReader(const std::uint8_t* data, std::size_t size, std::int64_t workingMemory = kJpegWorkingMemory);
    explicit JpegRowReader(const InputFile& file, std::int64_t workingMemory = kJpegWorkingMemory);
    JpegRowReader(const JpegRowReader&) = delete;
    JpegRowReader& operator=(const JpegRowReader&) = delete;
    ~JpegRowReader();

    int Width() const { return width_; }
    int Height() const { return height_; }
    PixelFormat Format() const { return format_; }
    // The next row ReadRows decodes (Height() once every row is read).
    int NextRow() const { return nextRow_; }
    // About the memory the decompression holds for the whole picture: the
    // coefficients of a file of several scans (at most the working memory),
    // 0 for a file of one scan, which needs a few rows.
    std::int64_t HeldBytes() const { return heldBytes_; }

    // Starts the decompression, which reads a file of several scans whole:
    // its errors and the working memory's limit are reported here. The first
    // ReadRows starts it when this was not called; after an error every
    // further call throws the same error.
    void Start();

    // Decodes the next `count` rows (at most Height() - NextRow()) into
    // rows[0] ... rows[count - 1], each Width() words. Reading the last row
    // also reads the rest of the file. Throws PlatformError "JPEG error #N"
    // or the file's read error; after an error every further call throws the
    // same error.
    void ReadRows(std::uint32_t* const* rows, int count);

private:
    void ReadHeader(const std::uint8_t* data, std::size_t size, const InputFile* file);
    [[noreturn]] void Fail(int code);

    struct Session;
    std::unique_ptr<Session> session_;
    int width_ = 0;
    int height_ = 0;
    PixelFormat format_ = PixelFormat::Bits24;
    int nextRow_ = 0;
    std::int64_t workingMemory_ = kJpegWorkingMemory;
    std::int64_t heldBytes_ = 0;
    bool started_ = false;
    std::exception_ptr error_;  // the error met, once one was
};

}  // namespace zorvel

namespace zorvel {

// One byte a pixel, row by row.
struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> values;
};

// The brightness of a JPEG file decoded at 1/scale of its size (scale 1, 2,
// 4 or 8: libjpeg's DCT scaling, so a pixel of the result stands for a
// scale x scale square; the size is rounded up). Colour files give their
// own luma channel, the colour channels are not decoded; CMYK and YCCK give
// 0.299 R + 0.587 G + 0.114 B of the colours ReadJpeg makes. Every scan is
// still read, so a file ReadJpeg refuses is refused here with the same
// error, and the same limits hold.
GrayPicture ReadJpegBrightness(const InputFile& file, int scale);

// The same with the scale chosen once the header is read, from the
// picture's own size: scaleFor(width, height).
GrayPicture ReadJpegBrightness(const InputFile& file, const std::function<int(int width, int height)>& scaleFor);

}  // namespace zorvel

namespace zorvel::formats {

// A JPEG's rows for the format table: from its bytes in memory, or read from
// its file a piece at a time. A file of several scans may take at most
// workingMemory for its coefficients. Errors of JpegRowReader.
std::unique_ptr<RowSource> OpenJpegRows(SharedBytes bytes, std::int64_t workingMemory);
std::unique_ptr<RowSource> OpenJpegRows(std::shared_ptr<const InputFile> file, std::int64_t workingMemory);

// Its size and the memory its decompression holds, at most workingMemory
// (JpegRowReader::HeldBytes); a file that needs more fails when it starts.
ReadingFacts JpegReadingFacts(const InputFile& file, std::int64_t workingMemory);

}  // namespace zorvel::formats
