#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "formats/RowSource.h"
#include "platform/Bitmap.h"

namespace zorvel {

// The platform's message for any file the bitmap reader refuses.
inline constexpr const char* kInvalidBitmapMessage = "Bitmap image is not valid";

class InputFile;

// Decodes a Windows bitmap file held in memory. Throws PlatformError with
// kInvalidBitmapMessage for anything the reader does not accept. The picture
// keeps the file's depth as its Format(); pixels are held as 0x00RRGGBB.
TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);

// DecodeBmp for an open file: the headers are checked before anything else
// is read, and only the bytes the picture is made of are read, a piece at a
// time. Read errors are those of InputFile.
TBitmap ReadBmp(const InputFile& file);

// Opens and reads a bitmap file (errors of InputFile, then of DecodeBmp).
TBitmap ReadBmpFile(const std::string& path);

// DecodeBmp a few rows at a time, for a caller that never needs the whole
// picture in memory at once: the same checks, pixels and errors as
// DecodeBmp. Rows of an uncompressed file are decoded straight from the
// file's bytes, in any order and in pieces of a row if asked; a run-length
// file is decoded whole by the first ReadRows and kept as palette indices,
// one byte a pixel (HeldBytes). The bytes or the file must outlive the
// reader, which is used by one thread at a time.
class BmpRowReader {
public:
    // Checks the headers, the masks and that every row is in the file.
    BmpRowReader(const std::uint8_t* data, std::size_t size);
    explicit BmpRowReader(const InputFile& file);
    BmpRowReader(const BmpRowReader&) = delete;
    BmpRowReader& operator=(const BmpRowReader&) = delete;
    ~BmpRowReader();

    int Width() const;
    int Height() const;
    PixelFormat Format() const;
    // The memory the reader holds for the whole picture once rows are read:
    // the indices of a run-length picture, else 0.
    std::int64_t HeldBytes() const;

    // Decodes rows first ... first + count - 1 (row 0 at the top) into
    // rows[0] ... rows[count - 1], each Width() words.
    void ReadRows(int first, int count, std::uint32_t* const* rows) const;
    // The same for the pixels x ... x + columns - 1 of each row, which go to
    // rows[i][0] ... rows[i][columns - 1]; x must be a multiple of 8.
    void ReadRows(int first, int count, int x, int columns, std::uint32_t* const* rows) const;

private:
    friend TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);
    friend TBitmap ReadBmp(const InputFile& file);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvel

namespace zorvel::formats {

// A bitmap's rows for the format table: from its bytes in memory, or read by
// position from its file, in pieces if asked. Errors of BmpRowReader.
std::unique_ptr<RowSource> OpenBmpRows(SharedBytes bytes);
std::unique_ptr<RowSource> OpenBmpRows(std::shared_ptr<const InputFile> file);

// Its size and the memory its reader holds (BmpRowReader::HeldBytes).
ReadingFacts BmpReadingFacts(const InputFile& file);

}  // namespace zorvel::formats
