// Align and Auto window: the full-size run's facts, shown and applied to the
// screen's copy.

#include <exception>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QStatusBar>

#include "pipeline/PairPreview.h"
#include "studio/BackgroundRun.h"
#include "studio/StudioWindow.h"

namespace zorvel::studio {

// Builds a report of one line of measurements with fixed decimals. A stereo-window line follows
// only when windowAuto is set, then each of the facts' warnings on its own line.
QString StudioWindow::AlignReport(const pipeline::AlignedFacts& facts, bool windowAuto)
{
    const align::Alignment& a = facts.alignment;
    QString text = StudioWindow::tr("Vertical offset %1 px, rotation %2°, scale %3, %4 matches, residual %5 px.")
                       .arg(facts.dyPx, 0, 'f', 1)
                       .arg(a.RotationDegrees(), 0, 'f', 2)
                       .arg(a.Scale(), 0, 'f', 4)
                       .arg(a.matches)
                       .arg(a.residualDyRmsPx, 0, 'f', 2);
    if (windowAuto)
        text += QLatin1Char('\n') + StudioWindow::tr("Stereo window: the right view moved %1 px; disparities "
                                                     "from %2 % to %3 % of the width.")
                                        .arg(facts.windowShiftPx, 0, 'f', 0)
                                        .arg(facts.disparityNearPct, 0, 'f', 2)
                                        .arg(facts.disparityFarPct, 0, 'f', 2);
    for (const std::string& warning : facts.warnings) text += QLatin1Char('\n') + QString::fromStdString(warning);
    return text;
}

// The boxes show the adjustment's alignment.
void StudioWindow::SyncAlignBoxes()
{
    // Blocking both boxes keeps the setChecked calls below from emitting their signals while the
    // boxes are set to match the adjustment.
    const QSignalBlocker blockAlign(alignBox_);
    const QSignalBlocker blockWindow(windowBox_);
    // A card's photographs are always aligned, as zorvel-cli --card aligns them.
    alignBox_->setChecked(adjustment_.align || card_);
    alignBox_->setEnabled(!card_ && !Busy());
    windowBox_->setChecked(adjustment_.align && adjustment_.windowAuto);
    // The window box can be used only while alignment is on, because windowAuto counts only with
    // align.
    windowBox_->setEnabled(adjustment_.align && !card_ && !Busy());
}

void StudioWindow::ShowAlignment()
{
    SyncAlignBoxes();
    if (!unaligned_ || card_) return;
    // The wanted state is the pair (align, align with window). When it equals what is already
    // shown, nothing is redone.
    const std::pair<bool, bool> wanted{adjustment_.align, adjustment_.align && adjustment_.windowAuto};
    if (shownAlignment_ == wanted) return;
    // facts_[0] holds the facts found without the stereo window and facts_[1] those found with it.
    // For example, align on with window off reads facts_[0].
    const std::optional<pipeline::AlignedFacts>& facts = facts_[wanted.second ? 1 : 0];
    // Dropping the full-size views and bumping the generation makes the 100 % detail read the
    // views again for the new state, and a read still running for the old state is discarded.
    full_.reset();
    ++shownGeneration_;
    // When alignment is wanted but no facts were found yet, the unaligned views are shown.
    if (wanted.first && facts) {
        preview_ = pipeline::AlignPreview(*unaligned_, *facts);
        alignReport_->setText(AlignReport(*facts, wanted.second));
    } else {
        preview_ = unaligned_->Share();
        alignReport_->clear();
    }
    shownAlignment_ = wanted;
}

void StudioWindow::AlignmentChanged()
{
    if (applying_) return;
    // Without a pair, or while a run is going, the click is undone by putting the boxes back to
    // the adjustment.
    if (!HasPair() || Busy()) {
        SyncAlignBoxes();
        return;
    }
    Adjustment next = adjustment_;
    next.align = alignBox_->isChecked();
    next.windowAuto = next.align && windowBox_->isChecked();
    // Unaligning, or a state whose facts are already known, becomes a history step at once. Any
    // other state needs a full-size run first.
    if (!next.align || facts_[next.windowAuto ? 1 : 0]) {
        Push(next, next.align ? tr("Align") : tr("Unalign"));
        SyncAlignBoxes();
        return;
    }
    StartAlign(next);
}

// Finds the alignment at full size; the step joins the history once found.
void StudioWindow::StartAlign(const Adjustment& next)
{
    pipeline::PairJob job = Job("");
    job.align.mode = pipeline::AlignSettings::Mode::On;
    job.align.windowAuto = next.windowAuto;
    auto outcome = std::make_shared<pipeline::PairOutcome>();
    // The work writes into the shared outcome, which is how done gets the result. It runs on its
    // own copy of the job, with that run's progress and cancel flag set.
    const auto work = [outcome, job](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob aligning = job;
        aligning.progress = progress;
        aligning.cancel = &cancel;
        // The facts come with the whole result, which is dropped at once.
        *outcome = pipeline::MakePairPicture(aligning);
        // Only the facts are kept. The full-size picture is released as soon as it is made.
        outcome->picture = TBitmap();
    };
    const auto done = [this, outcome, next] {
        SetBusy(false, QString());
        const QString names = QString::fromStdString(names_.Names());
        if (outcome->status == pipeline::PairOutcome::Status::Made && outcome->facts) {
            try {
                // Checked here, where a failure can still be told.
                pipeline::AlignPreview(*unaligned_, *outcome->facts);
                // The facts are kept by window mode, so toggling back to this state later needs no
                // new run.
                facts_[next.windowAuto ? 1 : 0] = std::move(outcome->facts);
                Push(next, tr("Align"));
            } catch (const std::exception& error) {
                ShowError(tr("Cannot align %1:\n%2").arg(names, QString::fromUtf8(error.what())));
            }
        } else if (outcome->status == pipeline::PairOutcome::Status::Failed) {
            ShowError(tr("Cannot align %1:\n%2").arg(names, QString::fromStdString(outcome->reason)));
        } else {
            statusBar()->showMessage(tr("Alignment cancelled."));
        }
        SyncAlignBoxes();
    };
    // The window is marked busy only when the run actually started.
    if (run_->Start(work, done)) SetBusy(true, tr("Aligning %1...").arg(QString::fromStdString(names_.Names())));
}

}  // namespace zorvel::studio
