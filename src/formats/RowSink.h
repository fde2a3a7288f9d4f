#pragma once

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
};

}  // namespace zorvel::formats
