#pragma once

#include <cstdint>

#include "platform/Bitmap.h"

namespace zorvel::formats {

// Receives the rows of a picture being written, in any order, from several
// threads at once if need be.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Writes the band's rows as rows firstRow, firstRow + 1, ... of the
    // picture (row 0 at the top). The band has the picture's width. Returns
    // false once writing has failed; later calls then do nothing.
    virtual bool PutRows(int firstRow, const TBitmap& band) = 0;

    // Whether rows given before the rows above them all have been are held
    // (copied) until those come: such a sink wants its rows top first.
    virtual bool WantsRowsInOrder() const { return false; }

    // Whether PutPiece may be called: a sink that writes rows in pieces, for
    // a picture too wide to go a whole row at a time.
    virtual bool TakesPieces() const { return false; }
    // Writes count pixels as pixels x ... x + count - 1 of row y. Same
    // return as PutRows.
    virtual bool PutPiece(int /*y*/, int /*x*/, const std::uint32_t* /*pixels*/, int /*count*/) { return false; }
};

}  // namespace zorvel::formats
