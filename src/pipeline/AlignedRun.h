#pragma once

#include <optional>
#include <string>
#include <vector>

#include "align/Align.h"
#include "cards/Card.h"
#include "platform/Bitmap.h"

namespace zorvel::pipeline {

// What an aligned pair's report line tells.
struct AlignedFacts {
    bool aligned = false;  // false: made unaligned (--align=try found no fit)
    std::string noFitReason;
    align::Alignment alignment;
    double dyPx = 0;
    double disparityNearPct = 0;  // of the result's width, after the stereo window
    double disparityFarPct = 0;
    double windowShiftPx = 0;     // the right view's content moved left by this
    std::optional<cards::CardPhotographs> card;
    std::vector<std::string> warnings;

    // A copy whose card pictures share the pixels of these (TBitmap::Share).
    AlignedFacts Share() const;
};

struct PairJob;
// Finds how the right view lies against the left (align::EstimateAlignment)
// from the two pictures' brightness (at half size for a large photograph;
// a JPEG's decoded scaled, without its colour), sets the stereo window when
// asked, then reads both pictures again a few rows at a time and makes the
// recipe's result of the aligned views, cut to their common area, by bands
// as MakeAnaglyph does: neither picture is ever whole in memory, the right
// view's rows are held only as far as the turn needs them. The two views may
// differ in size. Throws PlatformError for a picture that cannot be read
// (the left one's error first) and NoAlignmentError when no fit is found,
// unless job.align.mode is Try: the pair is then made unaligned by
// MakeAnaglyph. Up to two threads (job.threads) share the work. A pair of
// one file (pair.OneFile()) has both views in it, cut as job.stereo says;
// they are decoded whole and aligned in memory. The result goes where
// MakeAnaglyph puts it; JobCancelled when the job is cancelled.
AlignedFacts MakeAlignedAnaglyph(const PairJob& job, TBitmap* picture);

// The same for the scan of a stereograph card (pair.left; pair.right is
// unused): the two photographs are found, cut out upright and aligned. With
// Try and no fit, they are joined unaligned, cut to the same size.
AlignedFacts MakeCardAnaglyph(const PairJob& job, TBitmap* picture);

// A card's two photographs cut out upright: where the search finds them, or
// at job.cardBoxes (PlatformError when a box reaches outside the scan).
cards::CardPhotographs ReadCardPhotographs(const PairJob& job);

}  // namespace zorvel::pipeline
