// True pixels at 100 %: the part of the picture in view made from the views
// at full size, which are read once, off the window's thread, when the view
// first comes that close. They take as much memory as the two pictures
// (and their aligned copy as long as it is being made).

#include <exception>
#include <memory>

#include <QStatusBar>

#include "pipeline/PairPreview.h"
#include "pipeline/PairRun.h"
#include "studio/BackgroundRun.h"
#include "studio/PairView.h"
#include "studio/StudioWindow.h"

namespace zorvel::studio {

namespace {

// Limits no picture reaches: the views at factor 1.
constexpr int kNoLimit = 1 << 24;

}  // namespace

void StudioWindow::UpdateDetail()
{
    if (!preview_ || preview_->factor == 1) return;
    const QRect region = view_->VisibleRegion();
    if (region.isEmpty()) return;
    if (!full_) {
        if (!Busy()) StartFullRead();
        return;
    }
    const pipeline::PairJob job = Job("");
    view_->SetDetail(ImageOf(pipeline::MakePreviewRegion(*full_, job, ShownMode(), region.x(), region.y(),
                                                         region.width(), region.height())),
                     region);
}

// The views as the screen's copy holds them, at full size: as read, aligned
// by the facts found, or a card's pair.
void StudioWindow::StartFullRead()
{
    struct Read {
        std::optional<pipeline::PreviewPair> pair;
        std::string error;
    };
    auto read = std::make_shared<Read>();
    pipeline::PairJob job = Job("");
    job.stereo = stereo_;
    std::shared_ptr<const pipeline::AlignedFacts> facts;
    if (!card_ && shownAlignment_ && shownAlignment_->first) {
        if (const auto& found = facts_[shownAlignment_->second ? 1 : 0])
            facts = std::make_shared<const pipeline::AlignedFacts>(found->Share());
    }
    const bool card = card_;
    const int generation = shownGeneration_;
    const auto work = [read, job, facts, card](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob reading = job;
        reading.progress = progress;
        reading.cancel = &cancel;
        try {
            if (card) {
                read->pair = pipeline::ReadCardPreview(reading, kNoLimit, kNoLimit).pair;
            } else {
                read->pair = pipeline::ReadPreviewPair(reading, kNoLimit, kNoLimit);
                // The views as read are let go once aligned.
                if (facts) read->pair = pipeline::AlignPreview(*read->pair, *facts);
            }
        } catch (const pipeline::JobCancelled&) {
        } catch (...) {
            read->error = pipeline::FailureReason(std::current_exception());
        }
    };
    const auto done = [this, read, generation] {
        SetBusy(false, QString());
        if (!read->pair) {
            if (!read->error.empty())
                statusBar()->showMessage(tr("Cannot show the pixels at full size: %1").arg(QString::fromStdString(read->error)));
            return;
        }
        // A pair opened or aligned meanwhile needs its own views.
        if (generation != shownGeneration_) return;
        full_ = std::move(read->pair);
        UpdateDetail();
    };
    if (run_->Start(work, done)) SetBusy(true, tr("Reading the pair at full size for 100 %..."));
}

}  // namespace zorvel::studio
