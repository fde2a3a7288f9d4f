#pragma once

#include <QDialog>

#include "pipeline/PairJob.h"
#include "platform/Dialogs.h"
#include "studio/StudioBatch.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace zorvel::studio {

class BackgroundRun;

// Applies the window's settings to many pairs: two folders, a folder of
// stereo files or a pair list, as zorvel-cli's batch would. Shows the same
// call for zorvel-cli, a progress bar and, at the end, what was made and what
// failed and why. Cancel stops after the pair being made, which is not
// written; closing the dialog cancels too.
class BatchDialog : public QDialog {
    Q_OBJECT
public:
    BatchDialog(Dialogs& dialogs, const pipeline::PairJob& settings, QWidget* parent = nullptr);
    ~BatchDialog() override;

    bool Running() const;
    BatchSource Source() const;

protected:
    void reject() override;

private:
    QWidget* BuildSourcePages();
    QLineEdit* FolderRow(QWidget* page, const QString& label, const char* name, const QString& title);
    void UpdateCommandLine();
    void Start();
    void Finish(const std::vector<BatchResult>& results, const std::vector<pipeline::Unpaired>& unpaired,
                std::size_t count);
    void SetRunning(bool running);

    Dialogs& dialogs_;
    pipeline::PairJob settings_;
    BackgroundRun* run_ = nullptr;
    QComboBox* sourceBox_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* leftEdit_ = nullptr;
    QLineEdit* rightEdit_ = nullptr;
    QCheckBox* byNameBox_ = nullptr;
    QLineEdit* stereoEdit_ = nullptr;
    QLineEdit* listEdit_ = nullptr;
    QLineEdit* outEdit_ = nullptr;
    QLineEdit* commandLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QTimer* progressTimer_ = nullptr;
};

}  // namespace zorvel::studio
