#pragma once

#include <atomic>
#include <exception>
#include <optional>
#include <string>

#include "pipeline/AlignedRun.h"
#include "pipeline/CardBoxes.h"
#include "pipeline/PairSettings.h"
#include "platform/Bitmap.h"

namespace zorvel::pipeline {

// One pair and everything its result depends on, for any front end.
struct PairJob {
    // The pictures: left and right, or left alone for a file holding both
    // views (right empty) or a card's scan. output: the file the result
    // replaces, or "-" for standard output; unused for a picture in memory.
    PairNames pair;
    bool card = false;       // pair.left is the scan of a stereograph card
    std::optional<CardBoxes> cardBoxes;  // the card's photographs set by hand, not searched for
    RecipeSettings recipe;   // method, glasses or matrix, offsets, level, shift, swap
    AlignSettings align;     // alignment and the stereo window
    StereoSettings stereo;   // how a file holding both views is cut
    OutputSettings results;  // the written format's options; the format of standard output
    int threads = 1;         // 1 or 2: the two pictures decoded and joined side by side
    RowProgress progress;    // may be empty
    // The job stops when this turns true, from any thread: it is looked at
    // before the pictures are read and between bands. May be null.
    const std::atomic<bool>* cancel = nullptr;
};

// How a job ended.
struct PairOutcome {
    enum class Status { Made, Failed, Cancelled };
    Status status = Status::Made;
    // Failed: why, as zorvel-cli tells it after the pair's names (the left
    // picture's read error before the right one's, then the size mismatch).
    std::string reason;
    // An aligned pair's or a card's fit, and the warnings of the run.
    std::optional<AlignedFacts> facts;
    // The result, from MakePairPicture.
    TBitmap picture;
};

// Makes the job's result into its output by bands, never holding a whole
// picture as pixels (see Bands.h): a file written in the format its
// extension names and replaced in one step, or standard output in
// results.standardOutput's format. A job that fails or is cancelled leaves
// an existing file as it was and no temporary file behind.
PairOutcome MakePair(const PairJob& job);

// The same result handed back as a picture in memory.
PairOutcome MakePairPicture(const PairJob& job);

// The reason zorvel-cli gives for an error of a pair: its message, with the
// detail after a colon; "not enough memory" when memory ran out.
std::string FailureReason(const std::exception_ptr& error);

}  // namespace zorvel::pipeline
