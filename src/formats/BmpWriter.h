#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace zorvel {

// The bytes of a 32-bit Windows bitmap file of the picture: 14-byte file
// header, 40-byte information header, BI_RGB, rows bottom-up, each pixel as
// blue, green, red, 0.
std::vector<std::uint8_t> EncodeBmp32(const TBitmap& picture);

// Writes the picture as a 32-bit bitmap file, replacing any file of that name
// in one step; on failure the previous file is left intact and PlatformError
// carries the reason.
void WriteBmp32File(const TBitmap& picture, const std::string& path);

// Receives the rows of a picture written by WriteBmp32FileByRows, in any
// order, from several threads at once if need be.
class Bmp32RowSink {
public:
    virtual ~Bmp32RowSink() = default;
    // Writes the band's rows as rows firstRow, firstRow + 1, ... of the
    // picture (row 0 at the top). The band has the picture's width. Returns
    // false once writing has failed; later calls then do nothing.
    virtual bool PutRows(int firstRow, const TBitmap& band) = 0;
    // Writes count pixels as pixels x ... x + count - 1 of row y, for a
    // picture too wide to go a whole row at a time. Same return as PutRows.
    virtual bool PutPiece(int y, int x, const std::uint32_t* pixels, int count) = 0;
};

// WriteBmp32File for a width x height picture that is never whole in
// memory: produce is called once and hands over every row, in any order, and
// each goes straight to its place in the file. The same bytes, guarantees
// and errors as WriteBmp32File; when produce throws, the exception passes
// through and the previous file is left intact.
void WriteBmp32FileByRows(const std::string& path, int width, int height,
                          const std::function<void(Bmp32RowSink&)>& produce);

}  // namespace zorvel
