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

    // A copy whose views share the pixels of these (TBitmap::Share).
    PreviewPair Share() const;
};

// Reads the job's pair (two pictures, or one file holding both views cut as
// job.stereo says) and reduces each view by the smallest whole factor that
// fits it in maxWidth x maxHeight, with a box filter (factor 1: the pixels as
// they are). Fails as MakePair does, with the same messages: the left
// picture's error, else the right one's, else the size mismatch. Reports the
// rows read to job.progress and stops on job.cancel (JobCancelled).
PreviewPair ReadPreviewPair(const PairJob& job, int maxWidth, int maxHeight);

// The smallest whole factor that fits width x height in maxWidth x maxHeight.
int PreviewFactor(int width, int height, int maxWidth, int maxHeight);
// The picture reduced by factor with the box filter ReadPreviewPair uses.
TBitmap ReducedPicture(const TBitmap& picture, int factor);

// A card's scan for a window: reduced to fit maxWidth x maxHeight, and where
// the search finds the two photographs (in scan pixels).
struct CardScan {
    TBitmap screen;
    int factor = 1;
    int width = 0;  // the scan's size
    int height = 0;
    cards::CardLayout found;
};

// Reads job.pair.left once, for its reduced copy and the search's overview.
// Throws PlatformError for a scan that cannot be read or holds no two
// photographs (the search's message); progress and cancel as ReadPreviewPair.
CardScan ReadCardScan(const PairJob& job, int maxWidth, int maxHeight);

// A card's pair as MakePair makes it (the photographs found or at
// job.cardBoxes, aligned, the stereo window when job.align asks), its views
// reduced to fit maxWidth x maxHeight: already aligned, so that the
// anaglyph of a pair at factor 1 is the card's result. facts: what the run
// reports. Throws as MakePair fails (align::NoAlignmentError among them).
struct CardPreview {
    PreviewPair pair;
    AlignedFacts facts;
};
CardPreview ReadCardPreview(const PairJob& job, int maxWidth, int maxHeight);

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

// The part of MakePreview's picture whose top left pixel is (x, y), width x
// height pixels (black outside the picture), made from that part of the
// views only: a window at 100 % shows the views at factor 1 this way, a
// screen's worth at a time.
TBitmap MakePreviewRegion(const PreviewPair& pair, const PairJob& job, ViewMode mode, int x, int y, int width,
                          int height);

}  // namespace zorvel::pipeline
