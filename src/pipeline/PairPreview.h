#pragma once

#include <optional>

#include "pipeline/AlignedRun.h"
#include "pipeline/PairJob.h"
#include "platform/Bitmap.h"

namespace zorvel::pipeline {

// A pair's two views reduced once, when the pair is opened, to about the size
// of a screen, so that a window redraws a result from them at once after each
// change of the settings; saving still reads the files at full size.
struct PreviewPair {
    TBitmap left;             // the views as the files give them (before a swap)
    TBitmap right;
    int fullWidth = 0;        // the views' size in the files
    int fullHeight = 0;
    int factor = 1;           // each preview pixel is the mean of factor x factor file pixels
    std::optional<int> fileDx;  // the horizontal offset a file holding both views asks for
};

// Reads the job's pair (two pictures, or one file holding both views cut as
// job.stereo says) and reduces each view by the smallest whole factor that
// fits it in maxWidth x maxHeight, with a box filter (factor 1: the pixels as
// they are). Fails as MakePair does, with the same messages: the left
// picture's error, else the right one's, else the size mismatch. Reports the
// rows read to job.progress and stops on job.cancel (JobCancelled).
PreviewPair ReadPreviewPair(const PairJob& job, int maxWidth, int maxHeight);

// The reduced views aligned as a full-size run of the pair found
// (MakePairPicture with job.align set gives the facts): the right view turned,
// scaled and shifted onto the left one, both cut to their common area, the
// offsets and the stereo window's shift divided by the factor. The views as
// they were when the facts say the pair was made unaligned. At factor 1 the
// anaglyph of the result is the aligned run's. Throws align::NoAlignmentError
// when the views have no area in common.
PreviewPair AlignPreview(const PreviewPair& pair, const AlignedFacts& facts);

// What a window shows of the pair.
enum class ViewMode {
    Anaglyph,    // the job's method on the two views
    SideBySide,  // left view on the left (parallel viewing)
    CrossEyed,   // right view on the left
    OverUnder,   // left view above the right one
    LeftOnly,
    RightOnly,
    Difference,  // |left - right| in each channel, to judge alignment
};

// The horizontal offset the job applies to this pair at full size: the
// file's own offset unless the job gives one (as MakePair decides).
int EffectiveDx(const PreviewPair& pair, const PairJob& job);

// The view of the reduced pair with the job's recipe: the views swapped when
// asked, the right one sampled at (x + dx, y + dy) with the offsets divided by
// the factor (black outside), and for Anaglyph the job's method and level.
// With factor 1, Anaglyph is exactly MakePairPicture's result.
TBitmap MakePreview(const PreviewPair& pair, const PairJob& job, ViewMode mode);

}  // namespace zorvel::pipeline
