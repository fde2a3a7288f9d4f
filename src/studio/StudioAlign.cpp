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

namespace {

QString Report(const pipeline::AlignedFacts& facts, bool windowAuto)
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

}  // namespace

// The boxes show what the screen is drawn with.
void StudioWindow::SyncAlignBoxes()
{
    const QSignalBlocker blockAlign(alignBox_);
    const QSignalBlocker blockWindow(windowBox_);
    alignBox_->setChecked(aligned_);
    windowBox_->setChecked(windowAuto_);
    windowBox_->setEnabled(aligned_);
}

void StudioWindow::AlignmentChanged()
{
    if (!HasPair() || Busy()) {
        SyncAlignBoxes();
        return;
    }
    if (!alignBox_->isChecked()) {
        aligned_ = false;
        windowAuto_ = false;
        preview_ = unaligned_;
        alignReport_->clear();
        SyncAlignBoxes();
        Redraw();
        UpdateCommandLine();
        return;
    }
    StartAlign(windowBox_->isChecked());
}

void StudioWindow::StartAlign(bool windowAuto)
{
    pipeline::PairJob job = Job("");
    job.align.mode = pipeline::AlignSettings::Mode::On;
    job.align.windowAuto = windowAuto;
    auto outcome = std::make_shared<pipeline::PairOutcome>();
    const auto work = [outcome, job](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob aligning = job;
        aligning.progress = progress;
        aligning.cancel = &cancel;
        // The facts come with the whole result, which is dropped at once.
        *outcome = pipeline::MakePairPicture(aligning);
        outcome->picture = TBitmap();
    };
    const auto done = [this, outcome, windowAuto] {
        SetBusy(false, QString());
        if (outcome->status == pipeline::PairOutcome::Status::Made && outcome->facts) {
            try {
                preview_ = pipeline::AlignPreview(*unaligned_, *outcome->facts);
                aligned_ = true;
                windowAuto_ = windowAuto;
                alignReport_->setText(Report(*outcome->facts, windowAuto));
            } catch (const std::exception& error) {
                ShowError(tr("Cannot align %1:\n%2").arg(QString::fromStdString(names_.Names()), error.what()));
            }
        } else if (outcome->status == pipeline::PairOutcome::Status::Failed) {
            ShowError(tr("Cannot align %1:\n%2")
                          .arg(QString::fromStdString(names_.Names()), QString::fromStdString(outcome->reason)));
        } else {
            statusBar()->showMessage(tr("Alignment cancelled."));
        }
        SyncAlignBoxes();
        Redraw();
        UpdateCommandLine();
    };
    if (run_->Start(work, done)) SetBusy(true, tr("Aligning %1...").arg(QString::fromStdString(names_.Names())));
}

}  // namespace zorvel::studio
