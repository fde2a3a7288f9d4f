#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/FileIO.h"

namespace zorvel::formats {

// A picture read top row first, a few rows at a time, so that a caller never
// needs it whole in memory. Pixels are 0x00RRGGBB words.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Decodes the next count rows into rows[0] ... rows[count - 1], each
    // Width() words. Throws PlatformError for a broken file.
    virtual void ReadRows(std::uint32_t* const* rows, int count) = 0;
    // Passes over the next count rows. A reader whose rows can hold errors
    // still decodes them (the default), one that has checked the whole file
    // may skip them for free.
    virtual void SkipRows(int count);

    // Whether ReadPiece may be called: a reader whose rows can be read in
    // any order and in pieces (a bitmap's).
    virtual bool ReadsPieces() const { return false; }
    // Decodes pixels x ... x + columns - 1 of row y (row 0 at the top) into
    // out; x must be a multiple of 8. Independent of ReadRows.
    virtual void ReadPiece(int /*y*/, int /*x*/, int /*columns*/, std::uint32_t* /*out*/) {}

private:
    std::vector<std::uint32_t> scratch_;
};

// The bytes of a file shared by the readers of the pictures it holds.
using SharedBytes = std::shared_ptr<const FileBytes>;

// A picture's size and the memory its reader holds while it reads it: the
// file's bytes, for a reader that reads them whole, and its buffers.
struct ReadingFacts {
    int width = 0;
    int height = 0;
    std::int64_t held = 0;
};

}  // namespace zorvel::formats
