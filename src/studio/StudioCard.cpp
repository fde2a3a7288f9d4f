// A card's scan: the photographs searched for, their boxes shown and
// corrected by hand, the pair made from them.

#include <exception>
#include <memory>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>

#include "pipeline/PairPreview.h"
#include "pipeline/PairRun.h"
#include "studio/BackgroundRun.h"
#include "studio/CardPanel.h"
#include "studio/PairView.h"
#include "studio/StudioWindow.h"

namespace zorvel::studio {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Pairs of a label and semicolon-separated patterns, joined by '|', with the upper-case extensions
// listed as well.
const char* const kCardFilter = "Pictures|*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.JPG;*.JPEG;*.PNG;*.TIF;*.TIFF;*.BMP|"
                                "All files|*";

pipeline::CardBoxes FoundBoxes(const pipeline::CardScan& scan)
{
    // Turns the found corners of each photograph into a box, the left one first.
    return {cards::BoxOfCorners(scan.found.left), cards::BoxOfCorners(scan.found.right)};
}

}  // namespace

// The card page is showing exactly when the panel is the stack's current widget.
bool StudioWindow::ShowingCard() const { return pages_->currentWidget() == cardPanel_; }

void StudioWindow::ShowCardPage(bool shown)
{
    // The pair's page is the first, the card's the second.
    pages_->setCurrentIndex(shown ? 1 : 0);
    // Focus goes to the view on the page now shown, so keys reach that view.
    if (shown)
        cardPanel_->View().setFocus();
    else
        view_->setFocus();
}

void StudioWindow::OpenCardWithDialog()
{
    const std::vector<std::string> files =
        dialogs_.OpenFiles(kCardFilter, tr("Open the scan of a stereo card").toStdString());
    // One scan opens. Several scans give an error with their count. No file, which is what a
    // cancelled dialog gives, does nothing.
    if (files.size() == 1) {
        OpenCard(files[0]);
    } else if (!files.empty()) {
        ShowError(tr("Cannot open %n files as a card: choose one scan.", nullptr, static_cast<int>(files.size())));
    }
}

void StudioWindow::OpenCard(const std::string& scan)
{
    // A request made while a run is going is ignored.
    if (Busy()) return;
    struct Read {
        std::optional<pipeline::CardScan> scan;
        std::string error;
    };
    auto read = std::make_shared<Read>();
    pipeline::PairJob job;
    job.pair = pipeline::PairNames{scan, "", "", false};
    job.card = true;
    // The limit is copied so that the work lambda does not read the window.
    const QSize limit = previewLimit_;
    const auto work = [read, job, limit](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob reading = job;
        reading.progress = progress;
        reading.cancel = &cancel;
        try {
            // A cancelled read leaves both scan and error empty. Done reads that as a cancellation
            // rather than a failure.
            read->scan = pipeline::ReadCardScan(reading, limit.width(), limit.height());
        } catch (const pipeline::JobCancelled&) {
        } catch (...) {
            read->error = pipeline::FailureReason(std::current_exception());
        }
    };
    const auto done = [this, read, scan] {
        SetBusy(false, QString());
        if (!read->scan) {
            // Whatever was open stays as it was.
            if (read->error.empty())
                statusBar()->showMessage(tr("Opening cancelled."));
            else
                ShowError(tr("Cannot open the card %1:\n%2").arg(Q(scan), Q(read->error)));
            return;
        }
        // The card's name and scan are replaced only after a successful read.
        cardName_ = scan;
        cardScan_ = std::move(read->scan);
        const pipeline::CardBoxes found = FoundBoxes(*cardScan_);
        cardPanel_->SetScan(ImageOf(cardScan_->screen), cardScan_->factor, cardScan_->width, cardScan_->height, found,
                            found, false);
        ShowCardPage(true);
        statusBar()->showMessage(tr("Two photographs found on %1: correct their boxes if needed, then make the pair.")
                                     .arg(QFileInfo(Q(scan)).fileName()));
    };
    if (run_->Start(work, done)) SetBusy(true, tr("Looking for the photographs on %1...").arg(Q(scan)));
}

// The pair cut at the panel's boxes (at the search's own, unless set by
// hand), aligned at full size as zorvel-cli --card makes it.
void StudioWindow::MakeCardPair()
{
    if (Busy() || !cardScan_) return;
    std::optional<pipeline::CardBoxes> boxes;
    // Without hand-set boxes the job is given none.
    if (cardPanel_->ByHand()) boxes = cardPanel_->Boxes();
    pipeline::PairJob job;
    job.pair = pipeline::PairNames{cardName_, "", "", false};
    job.card = true;
    job.cardBoxes = boxes;
    // A card's pair is always aligned, whatever the alignment box shows.
    job.align.mode = pipeline::AlignSettings::Mode::On;
    struct Made {
        std::optional<pipeline::CardPreview> preview;
        std::string error;
    };
    auto made = std::make_shared<Made>();
    const QSize limit = previewLimit_;
    const auto work = [made, job, limit](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob making = job;
        making.progress = progress;
        making.cancel = &cancel;
        try {
            made->preview = pipeline::ReadCardPreview(making, limit.width(), limit.height());
        } catch (const pipeline::JobCancelled&) {
        } catch (...) {
            made->error = pipeline::FailureReason(std::current_exception());
        }
    };
    // The boxes used are captured, so cardBoxes_ records exactly what the pair was made from.
    const auto done = [this, made, boxes] {
        SetBusy(false, QString());
        if (!made->preview) {
            // The boxes stay on the scan, to be corrected.
            if (made->error.empty())
                statusBar()->showMessage(tr("Making the pair cancelled."));
            else
                ShowError(tr("Cannot make the pair from the card %1:\n%2").arg(Q(cardName_), Q(made->error)));
            return;
        }
        card_ = true;
        cardBoxes_ = boxes;
        // The stereo settings go back to their defaults before FinishOpen opens the card's pair.
        stereo_ = pipeline::StereoSettings{};
        FinishOpen(pipeline::PairNames{cardName_, "", "", false}, made->preview->pair);
        // The report is set after FinishOpen, without the stereo-window line.
        alignReport_->setText(AlignReport(made->preview->facts, false));
        boxesAction_->setEnabled(true);
        ShowCardPage(false);
    };
    // The window is marked busy only when the run actually started.
    if (run_->Start(work, done)) SetBusy(true, tr("Making the pair from %1...").arg(Q(cardName_)));
}

}  // namespace zorvel::studio
