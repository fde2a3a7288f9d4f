#include "studio/BatchDialog.h"

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "pipeline/CliCommand.h"
#include "studio/BackgroundRun.h"

namespace zorvel::studio {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QLineEdit* edit) { return edit->text().trimmed().toStdString(); }

const char* const kListFilter = "Pair lists|*.txt;*.tsv;*.list|All files|*";

}  // namespace

BatchDialog::BatchDialog(Dialogs& dialogs, const pipeline::PairJob& settings, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), settings_(settings), run_(new BackgroundRun(this))
{
    setObjectName(QStringLiteral("batchDialog"));
    setWindowTitle(tr("Batch - Zorvel Studio"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(tr("Makes the results of many pairs with the window's current settings."), this));

    auto* form = new QFormLayout;
    column->addLayout(form);
    sourceBox_ = new QComboBox(this);
    sourceBox_->setObjectName(QStringLiteral("sourceBox"));
    sourceBox_->setAccessibleName(tr("Pairs from"));
    sourceBox_->addItems({tr("A folder of left views and one of right views"), tr("A folder of stereo files (MPO, JPS)"),
                          tr("A pair list (one LEFT<tab>RIGHT[<tab>RESULT] or STEREO_FILE a line)")});
    auto* sourceLabel = new QLabel(tr("&Pairs from:"), this);
    sourceLabel->setBuddy(sourceBox_);
    form->addRow(sourceLabel, sourceBox_);
    column->addWidget(BuildSourcePages());

    auto* outPage = new QWidget(this);
    (new QVBoxLayout(outPage))->setContentsMargins(0, 0, 0, 0);
    column->addWidget(outPage);
    outEdit_ = FolderRow(outPage, tr("&Results folder:"), "outEdit", tr("Choose the folder for the results"));
    outEdit_->setPlaceholderText(tr("beside the pictures, named as zorvel-cli names them"));

    commandLine_ = new QLineEdit(this);
    commandLine_->setObjectName(QStringLiteral("batchCommandLine"));
    commandLine_->setAccessibleName(tr("The same with zorvel-cli"));
    commandLine_->setReadOnly(true);
    auto* commandLabel = new QLabel(tr("The same with zorvel-&cli:"), this);
    commandLabel->setBuddy(commandLine_);
    column->addWidget(commandLabel);
    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(commandLine_, 1);
    auto* copy = new QPushButton(tr("C&opy"), this);
    copy->setAccessibleName(tr("Copy the command line"));
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(commandLine_->text()); });
    commandRow->addWidget(copy);
    column->addLayout(commandRow);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("batchProgress"));
    progress_->setAccessibleName(tr("Progress"));
    progress_->setValue(0);
    column->addWidget(progress_);
    report_ = new QPlainTextEdit(this);
    report_->setObjectName(QStringLiteral("batchReport"));
    report_->setAccessibleName(tr("Report"));
    report_->setReadOnly(true);
    column->addWidget(report_, 1);

    auto* buttons = new QDialogButtonBox(this);
    startButton_ = buttons->addButton(tr("&Start"), QDialogButtonBox::ActionRole);
    startButton_->setObjectName(QStringLiteral("startButton"));
    cancelButton_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::ActionRole);
    cancelButton_->setObjectName(QStringLiteral("batchCancelButton"));
    cancelButton_->setEnabled(false);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    column->addWidget(buttons);
    connect(startButton_, &QPushButton::clicked, this, &BatchDialog::Start);
    connect(cancelButton_, &QPushButton::clicked, run_, &BackgroundRun::Cancel);
    connect(close, &QPushButton::clicked, this, &BatchDialog::reject);

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, [this] {
        progress_->setMaximum(std::max(1, run_->RowsTotal()));
        progress_->setValue(run_->RowsDone());
    });
    connect(sourceBox_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
    connect(sourceBox_, &QComboBox::currentIndexChanged, this, &BatchDialog::UpdateCommandLine);
    for (QLineEdit* edit : {leftEdit_, rightEdit_, stereoEdit_, listEdit_, outEdit_})
        connect(edit, &QLineEdit::textChanged, this, &BatchDialog::UpdateCommandLine);
    connect(byNameBox_, &QCheckBox::toggled, this, &BatchDialog::UpdateCommandLine);
    UpdateCommandLine();
    resize(640, 520);
}

BatchDialog::~BatchDialog() = default;

QWidget* BatchDialog::BuildSourcePages()
{
    pages_ = new QStackedWidget(this);
    auto* folders = new QWidget(pages_);
    new QVBoxLayout(folders);
    leftEdit_ = FolderRow(folders, tr("&Left views:"), "leftEdit", tr("Choose the folder of the left views"));
    rightEdit_ = FolderRow(folders, tr("&Right views:"), "rightEdit", tr("Choose the folder of the right views"));
    byNameBox_ = new QCheckBox(tr("Pair by &name (else by place in the sorted lists)"), folders);
    byNameBox_->setObjectName(QStringLiteral("byNameBox"));
    byNameBox_->setAccessibleName(tr("Pair by name"));
    folders->layout()->addWidget(byNameBox_);
    pages_->addWidget(folders);

    auto* stereo = new QWidget(pages_);
    new QVBoxLayout(stereo);
    stereoEdit_ = FolderRow(stereo, tr("&Folder:"), "stereoEdit", tr("Choose the folder of stereo files"));
    pages_->addWidget(stereo);

    auto* list = new QWidget(pages_);
    new QVBoxLayout(list);
    listEdit_ = FolderRow(list, tr("Pair &list:"), "listEdit", QString());
    pages_->addWidget(list);
    return pages_;
}

// A label, a line for the name and a button that chooses it: a folder, or
// for the list (no title) a file.
QLineEdit* BatchDialog::FolderRow(QWidget* page, const QString& label, const char* name, const QString& title)
{
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::fromLatin1(name));
    auto* text = new QLabel(label, page);
    text->setBuddy(edit);
    edit->setAccessibleName(QString(label).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    auto* browse = new QPushButton(tr("Choose..."), page);
    browse->setObjectName(QString::fromLatin1(name) + QStringLiteral("Browse"));
    browse->setAccessibleName(tr("Choose %1").arg(edit->accessibleName()));
    connect(browse, &QPushButton::clicked, this, [this, edit, title] {
        if (title.isEmpty()) {
            const std::vector<std::string> files = dialogs_.OpenFiles(kListFilter, tr("Open a pair list").toStdString());
            if (!files.empty()) edit->setText(Q(files.front()));
        } else if (const std::optional<std::string> folder = dialogs_.ChooseFolder(title.toStdString())) {
            edit->setText(Q(*folder));
        }
    });
    row->addWidget(text);
    row->addWidget(edit, 1);
    row->addWidget(browse);
    static_cast<QBoxLayout*>(page->layout())->addLayout(row);
    return edit;
}

BatchSource BatchDialog::Source() const
{
    BatchSource source;
    source.kind = static_cast<BatchSource::Kind>(sourceBox_->currentIndex());
    source.leftFolder = S(leftEdit_);
    source.rightFolder = S(rightEdit_);
    source.byName = byNameBox_->isChecked();
    source.stereoFolder = S(stereoEdit_);
    source.pairList = S(listEdit_);
    source.outFolder = S(outEdit_);
    return source;
}

bool BatchDialog::Running() const { return run_->Running(); }

void BatchDialog::UpdateCommandLine() { commandLine_->setText(Q(pipeline::ShellLine(BatchArguments(Source(), settings_)))); }

void BatchDialog::Start()
{
    if (Running()) return;
    const BatchSource source = Source();
    const bool named = source.kind == BatchSource::Kind::TwoFolders
                           ? !source.leftFolder.empty() && !source.rightFolder.empty()
                           : !(source.kind == BatchSource::Kind::StereoFolder ? source.stereoFolder : source.pairList)
                                  .empty();
    if (!named) {
        dialogs_.ShowError(tr("Choose where the pairs are first.").toStdString());
        return;
    }
    auto unpaired = std::make_shared<std::vector<pipeline::Unpaired>>();
    std::vector<pipeline::PairNames> pairs;
    try {
        pairs = BatchPairs(source, settings_, *unpaired);
    } catch (const std::exception& error) {
        report_->setPlainText(tr("Nothing was made: %1").arg(QString::fromUtf8(error.what())));
        dialogs_.ShowError(tr("Cannot start the batch:\n%1").arg(QString::fromUtf8(error.what())).toStdString());
        return;
    }
    auto results = std::make_shared<std::vector<BatchResult>>();
    const pipeline::PairJob settings = settings_;
    const auto work = [results, pairs, settings](const pipeline::RowProgress& progress, const std::atomic<bool>& cancel) {
        *results = RunBatch(pairs, settings, progress, cancel);
    };
    const std::size_t count = pairs.size();
    const auto done = [this, results, unpaired, count] {
        SetRunning(false);
        Finish(*results, *unpaired, count);
    };
    report_->setPlainText(tr("Pairs to make: %1...").arg(count));
    if (run_->Start(work, done)) SetRunning(true);
}

void BatchDialog::Finish(const std::vector<BatchResult>& results, const std::vector<pipeline::Unpaired>& unpaired,
                         std::size_t count)
{
    int made = 0;
    QStringList failed;
    for (const BatchResult& result : results) {
        if (result.status == pipeline::PairOutcome::Status::Made) ++made;
        if (result.status == pipeline::PairOutcome::Status::Failed)
            failed << QStringLiteral("  %1: %2").arg(Q(result.pair.Names()), Q(result.reason));
    }
    const int notMade = static_cast<int>(count) - made - static_cast<int>(failed.size());
    QStringList lines;
    lines << tr("Results made: %1 of %2.").arg(made).arg(count);
    if (notMade > 0)
        lines << tr("Cancelled. Pairs not made: %1; the result being made when cancelled was not written.")
                     .arg(notMade);
    if (!failed.isEmpty()) lines << tr("Failed, and why:") << failed;
    if (!unpaired.empty()) {
        lines << tr("Pictures without a partner:");
        for (const pipeline::Unpaired& alone : unpaired) lines << QStringLiteral("  ") + Q(alone.Text());
    }
    report_->setPlainText(lines.join(QLatin1Char('\n')));
    progress_->setMaximum(1);
    progress_->setValue(notMade > 0 ? 0 : 1);
}

void BatchDialog::SetRunning(bool running)
{
    startButton_->setEnabled(!running);
    cancelButton_->setEnabled(running);
    sourceBox_->setEnabled(!running);
    pages_->setEnabled(!running);
    outEdit_->setEnabled(!running);
    if (running) {
        progress_->setValue(0);
        progressTimer_->start();
    } else {
        progressTimer_->stop();
    }
}

void BatchDialog::reject()
{
    // Closing while pairs are made cancels them; the dialog closes once the
    // pair being made has stopped.
    if (Running()) {
        run_->Cancel();
        connect(run_, &BackgroundRun::Finished, this, &QDialog::reject, Qt::SingleShotConnection);
        return;
    }
    QDialog::reject();
}

}  // namespace zorvel::studio
