#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QUndoStack>

#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "platform/Dialogs.h"
#include "studio/Adjustment.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QStackedWidget;
class QTimer;

namespace zorvel::studio {

class BackgroundRun;
class CardPanel;
class MatrixEditor;
class PairView;
class RecentFiles;
class RecentFilesMenu;

// Zorvel Studio's main window: a pair opened, shown live in the chosen view
// mode from a copy reduced to screen size, adjusted with undo and redo, and
// saved at full size through the pipeline, as zorvel-cli would make it.
// Messages and file dialogs go through dialogs; settings live in settings.
class StudioWindow : public QMainWindow {
    Q_OBJECT
public:
    StudioWindow(Dialogs& dialogs, QSettings& settings, QWidget* parent = nullptr);
    ~StudioWindow() override;

    // Opens one file holding both views, or two pictures (left, right); any
    // other count is refused with a message. The files are read off the
    // window's thread; the current pair stays until the new one is read.
    // While other work runs, the files wait and open once it is done (a
    // later open replaces a waiting one).
    void OpenFiles(const std::vector<std::string>& files);
    // Opens a card's scan: the photographs are searched for off the window's
    // thread and their boxes shown on the scan, to be corrected by hand and
    // made into the pair; the current pair stays until then.
    void OpenCard(const std::string& scan);
    // Whether the card's page (its scan and boxes) is shown.
    bool ShowingCard() const;
    CardPanel& Card() { return *cardPanel_; }
    // Saves the result at full size to the file, in the format its extension
    // names, off the window's thread.
    void SaveTo(const std::string& file);

    // Whether a pair is being read or a result saved.
    bool Busy() const;
    // The files that open once the running work is done; empty when none wait.
    const std::vector<std::string>& WaitingFiles() const { return waiting_; }
    bool HasPair() const { return preview_.has_value(); }
    // The job the window would save to output.
    pipeline::PairJob Job(const std::string& output) const;
    const Adjustment& CurrentAdjustment() const { return adjustment_; }
    QUndoStack& History() { return history_; }
    PairView& View() { return *view_; }
    // The largest reduced copy the screen shows (tests make it small).
    void SetPreviewLimit(QSize limit) { previewLimit_ = limit; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildActions();
    QWidget* BuildPanel();
    QWidget* BuildLayoutBar();
    QWidget* BuildSavePanel();
    void RestoreSettings();

    void OpenWithDialog();
    void SaveWithDialog();
    void StartOpen(const pipeline::PairNames& names, formats::StereoLayout layout, bool half);
    // Align and Auto window: the pair aligned at full size off the window's
    // thread, its facts shown, the screen's copy aligned by them.
    QWidget* BuildAlignPanel();
    void AlignmentChanged();
    void StartAlign(const Adjustment& next);
    void SyncAlignBoxes();
    // The screen's copy and the report for the adjustment's alignment.
    void ShowAlignment();
    void FinishOpen(const pipeline::PairNames& names, const pipeline::PreviewPair& pair);
    static QString AlignReport(const pipeline::AlignedFacts& facts, bool windowAuto);

    // A card: its scan read and searched, its pair made from the boxes.
    void OpenCardWithDialog();
    void MakeCardPair();
    void ShowCardPage(bool shown);

    // Takes the controls' values as the next step of the history.
    void AdjustFromControls();
    void StepOffset(int dx, int dy);
    // A drag of the right view: shown as it goes, one step of the history
    // when it ends.
    void MoveRightView(int right, int down, bool finished);
    void Push(const Adjustment& next, const QString& text);
    // Sets the controls and the picture to an adjustment (undo, redo, open).
    void Apply(const Adjustment& adjustment);
    void Redraw();
    // At 100 % or closer: the part in view made from the views at full
    // size, read once off the window's thread when first needed.
    void UpdateDetail();
    void StartFullRead();
    pipeline::ViewMode ShownMode() const;
    void WiggleStep();
    void UpdateCommandLine();
    // The file a result's own matrix is written to, beside the result, for
    // its zorvel-cli --matrix.
    static std::string MatrixFileFor(const std::string& output);
    void UpdateProgress();
    void SetBusy(bool busy, const QString& what);
    void OpenWaiting();
    // The batch dialog, window-modal, with the current settings.
    void OpenBatch();
    void ShowError(const QString& text);

    Dialogs& dialogs_;
    QSettings& settings_;
    QUndoStack history_;
    BackgroundRun* run_ = nullptr;

    // The pair shown, and how its files are read.
    std::optional<pipeline::PreviewPair> preview_;    // what the screen is drawn from
    std::optional<pipeline::PreviewPair> unaligned_;  // the views as read
    std::optional<pipeline::PreviewPair> full_;       // preview_'s views at full size, once read
    int shownGeneration_ = 0;  // counts the changes of preview_'s views
    // The full-size run's facts without and with the auto window, once found.
    std::optional<pipeline::AlignedFacts> facts_[2];
    std::optional<std::pair<bool, bool>> shownAlignment_;  // align and window of preview_
    pipeline::PairNames names_;
    pipeline::StereoSettings stereo_;
    Adjustment adjustment_;
    std::string lastSaved_;
    QSize previewLimit_;
    bool wiggleRight_ = false;
    bool applying_ = false;  // controls being set by Apply, not by the user
    std::optional<Adjustment> dragStart_;  // before the drag of the right view
    std::vector<std::string> waiting_;     // dropped or chosen while busy
    std::unique_ptr<RecentFiles> recent_;
    RecentFilesMenu* recentMenu_ = nullptr;
    // The card whose scan is shown or whose pair is shown (card_), and its
    // boxes set by hand (none: as the search finds them).
    std::string cardName_;
    std::optional<pipeline::CardScan> cardScan_;
    std::optional<pipeline::CardBoxes> cardBoxes_;
    bool card_ = false;

    PairView* view_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    CardPanel* cardPanel_ = nullptr;
    QAction* cardAction_ = nullptr;
    QAction* boxesAction_ = nullptr;
    QComboBox* methodBox_ = nullptr;
    QLabel* methodText_ = nullptr;
    QComboBox* glassesBox_ = nullptr;
    MatrixEditor* matrixEditor_ = nullptr;
    QSpinBox* dxBox_ = nullptr;
    QSpinBox* dyBox_ = nullptr;
    QCheckBox* swapBox_ = nullptr;
    QCheckBox* alignBox_ = nullptr;
    QCheckBox* windowBox_ = nullptr;
    QLabel* alignReport_ = nullptr;
    QComboBox* viewBox_ = nullptr;
    QComboBox* layoutBox_ = nullptr;
    QCheckBox* halfBox_ = nullptr;
    QSpinBox* qualityBox_ = nullptr;
    QLineEdit* commandLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QLabel* pairLabel_ = nullptr;
    QTimer* wiggleTimer_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* batchAction_ = nullptr;
};

}  // namespace zorvel::studio
