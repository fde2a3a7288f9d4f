#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"

// The runs behind MakePair (PairJob.h): a pair made by bands.

namespace zorvel::pipeline {

struct PairJob;

// Thrown out of a run whose job was cancelled: nothing has been written.
class JobCancelled : public std::runtime_error {
public:
    JobCancelled() : std::runtime_error("cancelled") {}
};

// Throws JobCancelled once the job's cancel flag is set.
void ThrowIfCancelled(const PairJob& job);

// Makes the pair's anaglyph with the job's recipe and method (by default the red +
// cyan picture of the window's quick creation, byte for byte): the right
// picture sampled at (x + dx, y + dy), black outside, the level applied to the
// result, then the level shift when asked for (WrapLevels). With recipe.swap
// the pictures change places before anything else. Makes the result into
// picture when one is given; else writes it in the format the output's
// extension names (job.results: its settings, and the format of standard
// output, "-"), replacing the output file in one step. The work
// goes through the pictures in bands of at most 4 MiB (pieces of rows for a
// picture wider than a million pixels), so that no source and no result is
// ever whole in memory as pixels (cli/PairMemory.h counts what a pair
// holds); with threads == 2 the two pictures are decoded at once. A pair of one file
// (pair.OneFile()) has both views in it, cut as stereo says; the file's own
// horizontal offset replaces recipe.dx unless stereo.dxGiven. Throws
// PlatformError with the reason the window would give: the left picture's
// read error, else the right one's, else the size mismatch; nothing is
// written then. The rows joined are reported to job.progress; job.cancel is
// looked at between bands (JobCancelled).
void MakeAnaglyph(const PairJob& job, TBitmap* picture);

// The reason given for a pair whose pictures differ in size.
std::string SizeMismatchMessage(int leftWidth, int leftHeight, int rightWidth, int rightHeight);

// Writes row y (0 .. height - 1) of a picture made in memory: width pixels.
using RowMaker = std::function<void(int y, std::uint32_t* row)>;

// The same recipe and output from two pictures of the same size given a row
// at a time, top first (the aligned views); recipe.swap exchanges them.
void MakeAnaglyphFromRows(const RowMaker& leftRows, const RowMaker& rightRows, int width, int height,
                          const PairJob& job, TBitmap* picture);

}  // namespace zorvel::pipeline
