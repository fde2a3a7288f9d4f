#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

namespace zorvel {

// The platform's message for any file the bitmap reader refuses.
inline constexpr const char* kInvalidBitmapMessage = "Bitmap image is not valid";

// Decodes a Windows bitmap file held in memory. Throws PlatformError with
// kInvalidBitmapMessage for anything the reader does not accept. The picture
// keeps the file's depth as its Format(); pixels are held as 0x00RRGGBB.
TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);

// Reads and decodes a bitmap file (errors of ReadWholeFile, then of DecodeBmp).
TBitmap ReadBmpFile(const std::string& path);

// DecodeBmp a few rows at a time, for a caller that never needs the whole
// picture in memory at once: the same checks, pixels and errors as
// DecodeBmp, which is built on it. Rows of an uncompressed file are decoded
// straight from the file's bytes, in any order; a run-length file is decoded
// whole when the reader is made. The bytes must outlive the reader.
class BmpRowReader {
public:
    // Checks the headers, the masks and that every row is in the file.
    BmpRowReader(const std::uint8_t* data, std::size_t size);
    BmpRowReader(const BmpRowReader&) = delete;
    BmpRowReader& operator=(const BmpRowReader&) = delete;
    ~BmpRowReader();

    int Width() const;
    int Height() const;
    PixelFormat Format() const;

    // Decodes rows first ... first + count - 1 (row 0 at the top) into
    // rows[0] ... rows[count - 1], each Width() words.
    void ReadRows(int first, int count, std::uint32_t* const* rows) const;

private:
    friend TBitmap DecodeBmp(const std::uint8_t* data, std::size_t size);
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvel
