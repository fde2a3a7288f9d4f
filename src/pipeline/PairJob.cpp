/*
 * Runs one PairJob down one of three routes and turns how it ended into a PairOutcome: made,
 * cancelled, or failed with a reason. MakePair hands the routes no picture, while MakePairPicture
 * hands them one and keeps it only when the job was made.
 */
#include "pipeline/PairJob.h"

#include <new>
#include <utility>

#include "pipeline/PairRun.h"
#include "platform/Error.h"

namespace zorvel::pipeline {

namespace {

// The route the job asks for: a card, aligned, or plain.
std::optional<AlignedFacts> Run(const PairJob& job, TBitmap* picture)
{
    ThrowIfCancelled(job);
    // The card route goes before alignment, so a card job with alignment set still takes the card
    // route.
    if (job.card) return MakeCardAnaglyph(job, picture);
    if (job.align.mode != AlignSettings::Mode::Off) return MakeAlignedAnaglyph(job, picture);
    MakeAnaglyph(job, picture);
    return std::nullopt;
}

PairOutcome Outcome(const PairJob& job, TBitmap* picture)
{
    PairOutcome outcome;
    try {
        outcome.facts = Run(job, picture);
    } catch (const JobCancelled&) {
        outcome.status = PairOutcome::Status::Cancelled;
    } catch (const std::exception&) {
        outcome.status = PairOutcome::Status::Failed;
        // Exceptions that do not derive from std::exception are not caught here and leave the
        // call.
        outcome.reason = FailureReason(std::current_exception());
    }
    return outcome;
}

}  // namespace

PairOutcome MakePair(const PairJob& job) { return Outcome(job, nullptr); }

PairOutcome MakePairPicture(const PairJob& job)
{
    TBitmap picture;
    PairOutcome outcome = Outcome(job, &picture);
    // A failed or cancelled outcome keeps an empty picture.
    if (outcome.status == PairOutcome::Status::Made) outcome.picture = std::move(picture);
    return outcome;
}

std::string FailureReason(const std::exception_ptr& error)
{
    std::string reason;
    try {
        // Rethrowing sorts the error by type, and the handlers are tried in order, bad_alloc
        // first.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    } catch (const PlatformError& platformError) {
        reason = platformError.what();
        if (!platformError.Detail().empty()) reason += ": " + platformError.Detail();
    } catch (const std::exception& other) {
        reason = other.what();
    }
    // An error without words must still read as a failure: zorvel-cli counts
    // a pair whose reason is empty as made.
    return reason.empty() ? "unexpected error" : reason;
}

}  // namespace zorvel::pipeline
