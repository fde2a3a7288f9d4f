/*
 * Passes over rows by decoding them sixteen at a time into one scratch row, so errors in those
 * rows still surface.
 */
#include "formats/RowSource.h"

#include <algorithm>
#include <iterator>

namespace zorvel::formats {

void RowSource::SkipRows(int count)
{
    scratch_.resize(static_cast<std::size_t>(Width()));
    constexpr int kGroup = 16;
    std::uint32_t* rows[kGroup];
    // All sixteen pointers share one row: each decoded row overwrites the last, and memory stays
    // one row wide.
    std::fill(std::begin(rows), std::end(rows), scratch_.data());
    for (int done = 0; done < count; done += kGroup) ReadRows(rows, std::min(kGroup, count - done));
}

}  // namespace zorvel::formats
