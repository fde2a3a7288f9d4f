// The window's work: opening, adjusting, drawing and saving the pair.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include "formats/PictureFormats.h"
#include "pipeline/CliCommand.h"
#include "pipeline/PairRun.h"
#include "platform/FileIO.h"
#include "studio/BackgroundRun.h"
#include "studio/BatchDialog.h"
#include "studio/CardPanel.h"
#include "studio/MatrixEditor.h"
#include "studio/PairView.h"
#include "studio/RecentFiles.h"
#include "studio/StudioTexts.h"
#include "studio/StudioWindow.h"

namespace zorvel::studio {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

const char* const kOpenFilter =
    "Pictures and stereo files|*.mpo;*.jps;*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.MPO;*.JPS;*.JPG;*.JPEG;*.PNG;"
    "*.TIF;*.TIFF;*.BMP|All files|*";
const char* const kSaveFilter = "PNG|*.png|JPEG|*.jpg;*.jpeg|TIFF|*.tif;*.tiff|Bitmap|*.bmp";

int LayoutIndex(formats::StereoLayout layout)
{
    for (int i = 0; i < StudioTexts::LayoutCount(); ++i)
        if (StudioTexts::LayoutAt(i) == layout) return i;
    return 0;
}

}  // namespace

bool StudioWindow::Busy() const { return run_->Running(); }

pipeline::PairJob StudioWindow::Job(const std::string& output) const
{
    pipeline::PairJob job;
    job.pair = names_;
    job.pair.output = output;
    job.stereo = stereo_;
    job.recipe.method.method = adjustment_.method;
    job.recipe.method.glasses = adjustment_.glasses;
    job.recipe.method.matrix = adjustment_.matrix;
    job.recipe.dx = adjustment_.dx;
    job.recipe.dy = adjustment_.dy;
    job.recipe.swap = adjustment_.swap;
    job.results.write.quality = qualityBox_->value();
    if (adjustment_.align) job.align.mode = pipeline::AlignSettings::Mode::On;
    job.align.windowAuto = adjustment_.align && adjustment_.windowAuto;
    if (card_) {
        job.card = true;
        job.cardBoxes = cardBoxes_;
        job.align.mode = pipeline::AlignSettings::Mode::On;
    }
    return job;
}

void StudioWindow::OpenWithDialog()
{
    const std::vector<std::string> files =
        dialogs_.OpenFiles(kOpenFilter, tr("Open two pictures or one stereo file").toStdString());
    if (!files.empty()) OpenFiles(files);
}

void StudioWindow::OpenFiles(const std::vector<std::string>& files)
{
    if (Busy()) {
        waiting_ = files;
        QStringList names;
        for (const std::string& file : files) names << QFileInfo(Q(file)).fileName();
        statusBar()->showMessage(
            tr("%1 will open once the current work is done.").arg(names.join(QStringLiteral(" + "))));
        return;
    }
    if (files.size() != 1 && files.size() != 2) {
        ShowError(tr("Cannot open %n files: choose two pictures (the left view, then the right one) or one "
                     "file holding both views.",
                     nullptr, static_cast<int>(files.size())));
        return;
    }
    pipeline::PairNames names{files[0], files.size() == 2 ? files[1] : std::string(), "", false};
    StartOpen(names, StudioTexts::LayoutAt(layoutBox_->currentIndex()), halfBox_->isChecked());
}

void StudioWindow::StartOpen(const pipeline::PairNames& names, formats::StereoLayout layout, bool half)
{
    struct Opened {
        std::optional<pipeline::PreviewPair> pair;
        std::string error;
    };
    auto opened = std::make_shared<Opened>();
    pipeline::PairJob job;
    job.pair = names;
    job.stereo.layout = layout;
    job.stereo.half = half;
    const QSize limit = previewLimit_;
    const auto work = [opened, job, limit](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob reading = job;
        reading.progress = progress;
        reading.cancel = &cancel;
        try {
            opened->pair = pipeline::ReadPreviewPair(reading, limit.width(), limit.height());
        } catch (const pipeline::JobCancelled&) {
        } catch (...) {
            opened->error = pipeline::FailureReason(std::current_exception());
        }
    };
    const auto done = [this, opened, names, layout, half] {
        SetBusy(false, QString());
        if (opened->pair) {
            card_ = false;
            cardBoxes_.reset();
            boxesAction_->setEnabled(false);
            stereo_ = pipeline::StereoSettings{layout, half, opened->pair->fileDx.has_value()};
            FinishOpen(names, *opened->pair);
            return;
        }
        // The pair shown stays, and so does the layout it was read with.
        if (HasPair() && names_.OneFile()) {
            const QSignalBlocker blockLayout(layoutBox_);
            const QSignalBlocker blockHalf(halfBox_);
            layoutBox_->setCurrentIndex(LayoutIndex(stereo_.layout));
            halfBox_->setChecked(stereo_.half);
        }
        if (opened->error.empty())
            statusBar()->showMessage(tr("Opening cancelled."));
        else
            ShowError(tr("Cannot open %1:\n%2").arg(Q(names.Names()), Q(opened->error)));
    };
    if (run_->Start(work, done)) SetBusy(true, tr("Opening %1...").arg(Q(names.Names())));
}

void StudioWindow::FinishOpen(const pipeline::PairNames& names, const pipeline::PreviewPair& pair)
{
    preview_ = pair.Share();
    full_.reset();
    ++shownGeneration_;
    unaligned_ = pair.Share();
    facts_[0].reset();
    facts_[1].reset();
    shownAlignment_.reset();
    names_ = names;
    lastSaved_.clear();
    const QString folder = QFileInfo(Q(names.left)).absolutePath();
    settings_.setValue(QStringLiteral("lastFolder"), folder);
    dialogs_.SetStartFolder(folder.toStdString());
    // A new pair starts a new history; the method and glasses stay.
    history_.clear();
    Adjustment start = adjustment_;
    start.dx = pair.fileDx.value_or(0);
    start.dy = 0;
    start.swap = false;
    start.align = false;
    start.windowAuto = false;
    Apply(start);
    view_->Fit();
    pairLabel_->setText(tr("%1 (%2 x %3 pixels)").arg(Q(names.Names())).arg(pair.fullWidth).arg(pair.fullHeight));
    setWindowTitle(tr("%1 - Zorvel Studio").arg(QFileInfo(Q(names.left)).fileName()));
    saveAction_->setEnabled(true);
    recent_->Add(names.OneFile() ? RecentFiles::Entry{names.left} : RecentFiles::Entry{names.left, names.right});
    recentMenu_->Rebuild();
}

void StudioWindow::AdjustFromControls()
{
    if (applying_) return;
    Adjustment next = adjustment_;
    next.method = &methods::AllMethods().at(static_cast<std::size_t>(methodBox_->currentIndex()));
    next.glasses = methods::kGlasses.at(static_cast<std::size_t>(glassesBox_->currentIndex())).glasses;
    next.dx = dxBox_->value();
    next.dy = dyBox_->value();
    next.swap = swapBox_->isChecked();
    QString text = tr("Adjust");
    if (next.method != adjustment_.method) text = tr("Method %1").arg(QString::fromUtf8(next.method->name));
    if (next.glasses != adjustment_.glasses) text = tr("Glasses");
    if (next.dx != adjustment_.dx || next.dy != adjustment_.dy) text = tr("Offset");
    if (next.swap != adjustment_.swap) text = tr("Swap");
    Push(next, text);
}

void StudioWindow::StepOffset(int dx, int dy)
{
    Adjustment next = adjustment_;
    next.dx = std::clamp(next.dx + dx, pipeline::kMinOffset, pipeline::kMaxOffset);
    next.dy = std::clamp(next.dy + dy, pipeline::kMinOffset, pipeline::kMaxOffset);
    Push(next, tr("Offset"));
}

void StudioWindow::MoveRightView(int right, int down, bool finished)
{
    if (!HasPair()) return;
    if (!dragStart_) dragStart_ = adjustment_;
    // The right view is sampled at (x + dx, y + dy): moving it right lowers dx.
    Adjustment next = *dragStart_;
    next.dx = std::clamp(next.dx - right, pipeline::kMinOffset, pipeline::kMaxOffset);
    next.dy = std::clamp(next.dy - down, pipeline::kMinOffset, pipeline::kMaxOffset);
    if (!finished) {
        Apply(next);
        return;
    }
    adjustment_ = *dragStart_;
    dragStart_.reset();
    if (next == adjustment_) {
        Apply(adjustment_);
        return;
    }
    Push(next, tr("Offset"));
}

void StudioWindow::Push(const Adjustment& next, const QString& text)
{
    if (next == adjustment_) return;
    history_.push(new AdjustCommand(adjustment_, next, [this](const Adjustment& a) { Apply(a); }, text));
}

void StudioWindow::Apply(const Adjustment& adjustment)
{
    applying_ = true;
    const auto methodIndex = adjustment.method - methods::AllMethods().data();
    methodBox_->setCurrentIndex(static_cast<int>(methodIndex));
    glassesBox_->setCurrentIndex(static_cast<int>(adjustment.glasses));
    dxBox_->setValue(adjustment.dx);
    dyBox_->setValue(adjustment.dy);
    swapBox_->setChecked(adjustment.swap);
    // The user's matrix stands instead of the method and glasses.
    matrixEditor_->Show(adjustment.matrix, MatrixOfMethod({adjustment.method, adjustment.glasses, std::nullopt}));
    methodBox_->setEnabled(!adjustment.matrix);
    glassesBox_->setEnabled(!adjustment.matrix);
    adjustment_ = adjustment;
    ShowAlignment();
    applying_ = false;
    methodText_->setText(StudioTexts::MethodDescription(*adjustment.method));
    settings_.setValue(QStringLiteral("method"), QString::fromUtf8(adjustment.method->name));
    settings_.setValue(QStringLiteral("glasses"), QString::fromUtf8(methods::InfoOf(adjustment.glasses).name));
    if (adjustment.matrix)
        settings_.setValue(QStringLiteral("matrix"), QString::fromStdString(MatrixText(*adjustment.matrix)));
    else
        settings_.remove(QStringLiteral("matrix"));
    Redraw();
    UpdateCommandLine();
}

pipeline::ViewMode StudioWindow::ShownMode() const
{
    const StudioTexts::ViewChoice choice = StudioTexts::ViewChoiceAt(viewBox_->currentIndex());
    if (choice.wiggle) return wiggleRight_ ? pipeline::ViewMode::RightOnly : pipeline::ViewMode::LeftOnly;
    return choice.mode;
}

void StudioWindow::Redraw()
{
    if (!preview_) return;
    view_->SetPicture(ImageOf(pipeline::MakePreview(*preview_, Job(""), ShownMode())), preview_->factor);
    UpdateDetail();
}

void StudioWindow::WiggleStep()
{
    wiggleRight_ = !wiggleRight_;
    Redraw();
}

void StudioWindow::UpdateCommandLine()
{
    if (!preview_) {
        commandLine_->clear();
        return;
    }
    std::string output = lastSaved_;
    if (output.empty()) {
        const std::filesystem::path left(names_.left);
        output = (left.parent_path() / (left.stem().string() + "_anaglyph.png")).string();
    }
    commandLine_->setText(Q(pipeline::CliCommandLine(Job(output), MatrixFileFor(output))));
}

std::string StudioWindow::MatrixFileFor(const std::string& output)
{
    const std::filesystem::path path(output);
    return (path.parent_path() / (path.stem().string() + "_matrix.txt")).string();
}

void StudioWindow::SaveWithDialog()
{
    if (!HasPair() || Busy()) return;
    if (const std::optional<std::string> file = dialogs_.SaveFile(kSaveFilter)) SaveTo(*file);
}

void StudioWindow::SaveTo(const std::string& file)
{
    if (!HasPair() || Busy()) return;
    if (!formats::OutputFormatOfPath(file)) {
        ShowError(tr("Cannot save %1: its extension names no format the program writes (%2).")
                      .arg(Q(file), Q(formats::OutputExtensionList())));
        return;
    }
    lastSaved_ = file;
    UpdateCommandLine();
    const QString folder = QFileInfo(Q(file)).absolutePath();
    settings_.setValue(QStringLiteral("lastFolder"), folder);
    dialogs_.SetStartFolder(folder.toStdString());
    auto outcome = std::make_shared<pipeline::PairOutcome>();
    const pipeline::PairJob job = Job(file);
    if (job.recipe.method.matrix) {
        // The command line shown names this file with the weights.
        const std::string matrixFile = MatrixFileFor(file);
        try {
            const std::string text = MatrixText(*job.recipe.method.matrix);
            ReplaceFile(matrixFile, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        } catch (const std::exception& error) {
            ShowError(tr("Cannot save %1:\n%2").arg(Q(matrixFile), QString::fromUtf8(error.what())));
            return;
        }
    }
    const auto work = [outcome, job](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        pipeline::PairJob saving = job;
        saving.progress = progress;
        saving.cancel = &cancel;
        *outcome = pipeline::MakePair(saving);
    };
    const auto done = [this, outcome, file] {
        SetBusy(false, QString());
        switch (outcome->status) {
        case pipeline::PairOutcome::Status::Made: statusBar()->showMessage(tr("Saved %1.").arg(Q(file))); break;
        case pipeline::PairOutcome::Status::Cancelled:
            statusBar()->showMessage(tr("Saving cancelled; %1 is as it was.").arg(Q(file)));
            break;
        case pipeline::PairOutcome::Status::Failed:
            ShowError(tr("Cannot save %1:\n%2").arg(Q(file), Q(outcome->reason)));
            break;
        }
    };
    if (run_->Start(work, done)) SetBusy(true, tr("Saving %1...").arg(Q(file)));
}

void StudioWindow::SetBusy(bool busy, const QString& what)
{
    progress_->setVisible(busy);
    cancelButton_->setVisible(busy);
    progress_->setValue(0);
    openAction_->setEnabled(!busy);
    batchAction_->setEnabled(!busy);
    cardAction_->setEnabled(!busy);
    boxesAction_->setEnabled(!busy && cardScan_.has_value());
    cardPanel_->SetBusy(busy);
    saveAction_->setEnabled(!busy && HasPair());
    layoutBox_->setEnabled(!busy);
    halfBox_->setEnabled(!busy);
    alignBox_->setEnabled(!busy && !card_);
    windowBox_->setEnabled(!busy && adjustment_.align && !card_);
    if (busy) {
        progressTimer_->start();
        statusBar()->showMessage(what);
    } else {
        progressTimer_->stop();
        statusBar()->clearMessage();
    }
}

void StudioWindow::OpenBatch()
{
    if (Busy()) return;
    auto* dialog = new BatchDialog(dialogs_, Job(""), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void StudioWindow::OpenWaiting()
{
    if (waiting_.empty() || Busy()) return;
    const std::vector<std::string> files = std::move(waiting_);
    waiting_.clear();
    OpenFiles(files);
}

void StudioWindow::UpdateProgress()
{
    progress_->setMaximum(std::max(1, run_->RowsTotal()));
    progress_->setValue(run_->RowsDone());
}

void StudioWindow::ShowError(const QString& text) { dialogs_.ShowError(text.toStdString()); }

void StudioWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void StudioWindow::dropEvent(QDropEvent* event)
{
    std::vector<std::string> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    event->acceptProposedAction();
    OpenFiles(files);
}

void StudioWindow::closeEvent(QCloseEvent* event)
{
    settings_.setValue(QStringLiteral("geometry"), saveGeometry());
    waiting_.clear();
    run_->Cancel();
    QMainWindow::closeEvent(event);
}

}  // namespace zorvel::studio
