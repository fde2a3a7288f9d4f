/*
 * Builds the studio's main window. A stacked widget holds a pair page (the picture and the
 * adjustment panel) and a card page. Around it sit the menus, a layout toolbar, and a status bar
 * with progress and a cancel button. Changes from the controls become steps in the undo history
 * through AdjustFromControls and Push, while Apply writes an adjustment back into the controls.
 * The applying_ flag keeps those writes from being taken as user edits. Long work runs through
 * run_, whose Finished signal opens files that arrived while it was busy. The constructor restores
 * the saved settings before applying them, so the restored method, glasses and matrix appear in
 * the controls from the start.
 */
#include "studio/StudioWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "pipeline/PairSettings.h"
#include "studio/BackgroundRun.h"
#include "studio/CardPanel.h"
#include "studio/MatrixEditor.h"
#include "studio/PairView.h"
#include "studio/RecentFiles.h"
#include "studio/StudioLanguage.h"
#include "studio/StudioTexts.h"

namespace zorvel::studio {

namespace {

// How often the wiggle view changes sides.
constexpr int kWiggleMilliseconds = 250;
// Interval of progressTimer_, whose ticks call UpdateProgress.
constexpr int kProgressMilliseconds = 100;

// A label whose mnemonic moves the keyboard focus to its control.
QLabel* BuddyLabel(const QString& text, QWidget* control, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(control);
    return label;
}

// Keyboard tracking is off, so typing a number emits valueChanged once when editing ends rather
// than once per digit. Each emission becomes one history step.
QSpinBox* OffsetBox(const QString& name, const QString& accessible, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(pipeline::kMinOffset, pipeline::kMaxOffset);
    box->setSuffix(QStringLiteral(" px"));
    box->setAccessibleName(accessible);
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

// run_ is owned through its Qt parent, while recent_ is owned by its unique_ptr.
StudioWindow::StudioWindow(Dialogs& dialogs, QSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(dialogs),
      settings_(settings),
      run_(new BackgroundRun(this)),
      recent_(std::make_unique<RecentFiles>(settings))
{
    setObjectName(QStringLiteral("StudioWindow"));
    setWindowTitle(tr("Zorvel Studio"));
    setAcceptDrops(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The screen's size in device pixels, never below 640x480. For example, 1920x1080 at ratio 1.5
    // gives 2880x1620. With no screen, the empty size grows to 640x480.
    previewLimit_ = (screen ? screen->size() * screen->devicePixelRatio() : QSize()).expandedTo(QSize(640, 480));

    view_ = new PairView(this);
    view_->setObjectName(QStringLiteral("pairView"));
    view_->setAccessibleName(tr("Picture"));
    cardPanel_ = new CardPanel(this);
    cardPanel_->setObjectName(QStringLiteral("cardPanel"));
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->addWidget(view_, 1);
    row->addWidget(BuildPanel());
    // The pair's page, and a card's scan with its boxes.
    pages_ = new QStackedWidget(this);
    // Added in this order, the pair page is index 0 and the card panel is index 1.
    pages_->addWidget(central);
    pages_->addWidget(cardPanel_);
    setCentralWidget(pages_);
    // Runs after view_ exists because the View menu connects to view_'s Fit and ActualSize.
    BuildActions();
    // BuildLayoutBar makes a QToolBar and returns it as a QWidget, so the cast restores its type.
    addToolBar(Qt::TopToolBarArea, static_cast<QToolBar*>(BuildLayoutBar()));

    pairLabel_ = new QLabel(tr("Open a pair of pictures or a stereo file (Ctrl+O), or drop them here."), this);
    pairLabel_->setObjectName(QStringLiteral("pairLabel"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAccessibleName(tr("Progress"));
    progress_->hide();
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAccessibleName(tr("Cancel"));
    cancelButton_->hide();
    connect(cancelButton_, &QPushButton::clicked, run_, &BackgroundRun::Cancel);
    // Files that were opened while work ran are opened once it finishes.
    connect(run_, &BackgroundRun::Finished, this, &StudioWindow::OpenWaiting);
    statusBar()->addWidget(pairLabel_, 1);
    statusBar()->addPermanentWidget(progress_);
    statusBar()->addPermanentWidget(cancelButton_);

    wiggleTimer_ = new QTimer(this);
    wiggleTimer_->setInterval(kWiggleMilliseconds);
    connect(wiggleTimer_, &QTimer::timeout, this, &StudioWindow::WiggleStep);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(kProgressMilliseconds);
    connect(progressTimer_, &QTimer::timeout, this, &StudioWindow::UpdateProgress);
    connect(view_, &PairView::OffsetStep, this, &StudioWindow::StepOffset);
    connect(view_, &PairView::RightViewMoved, this, &StudioWindow::MoveRightView);
    connect(view_, &PairView::ViewMoved, this, &StudioWindow::UpdateDetail);
    connect(cardPanel_, &CardPanel::MakePairClicked, this, &StudioWindow::MakeCardPair);
    connect(cardPanel_, &CardPanel::LeaveClicked, this, [this] { ShowCardPage(false); });

    // Settings fill adjustment_ first, and Apply then shows it in the controls and the picture.
    RestoreSettings();
    Apply(adjustment_);
    // Focus starts on the picture, so its keys, such as the arrow keys for the offset, work at
    // once.
    view_->setFocus();
}

StudioWindow::~StudioWindow() = default;

void StudioWindow::BuildActions()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    openAction_ = file->addAction(tr("&Open..."), this, &StudioWindow::OpenWithDialog);
    openAction_->setObjectName(QStringLiteral("openAction"));
    openAction_->setShortcut(QKeySequence::Open);
    cardAction_ = file->addAction(tr("Open a &card scan..."), this, &StudioWindow::OpenCardWithDialog);
    cardAction_->setObjectName(QStringLiteral("openCardAction"));
    cardAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // The action does nothing without a card scan or while work is running. It starts disabled.
    boxesAction_ = file->addAction(tr("Correct the card's &boxes..."), this, [this] {
        if (cardScan_ && !Busy()) ShowCardPage(true);
    });
    boxesAction_->setObjectName(QStringLiteral("cardBoxesAction"));
    boxesAction_->setEnabled(false);
    recentMenu_ = new RecentFilesMenu(*recent_, this);
    file->addMenu(recentMenu_);
    connect(recentMenu_, &RecentFilesMenu::Chosen, this, &StudioWindow::OpenFiles);
    // The remaining file list is not used, only the name of the missing file.
    connect(recentMenu_, &RecentFilesMenu::Missing, this, [this](const std::vector<std::string>&, const QString& gone) {
        ShowError(tr("Cannot open %1: the file is no longer there. It has been taken off the recent files.").arg(gone));
    });
    saveAction_ = file->addAction(tr("&Save as..."), this, &StudioWindow::SaveWithDialog);
    saveAction_->setObjectName(QStringLiteral("saveAction"));
    // Both Save and Save As lead to the same dialog.
    saveAction_->setShortcuts({QKeySequence::SaveAs, QKeySequence::Save});
    saveAction_->setEnabled(false);
    batchAction_ = file->addAction(tr("&Batch..."), this, &StudioWindow::OpenBatch);
    batchAction_->setObjectName(QStringLiteral("batchAction"));
    batchAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // QUndoStack's actions enable themselves from the stack's state and show the command's text.
    QAction* undo = history_.createUndoAction(this, tr("&Undo"));
    undo->setObjectName(QStringLiteral("undoAction"));
    undo->setShortcut(QKeySequence::Undo);
    QAction* redo = history_.createRedoAction(this, tr("&Redo"));
    redo->setObjectName(QStringLiteral("redoAction"));
    redo->setShortcut(QKeySequence::Redo);
    edit->addAction(undo);
    edit->addAction(redo);
    edit->addSeparator();
    QAction* copy = edit->addAction(tr("&Copy the command line"), this,
                                    [this] { QApplication::clipboard()->setText(commandLine_->text()); });
    copy->setObjectName(QStringLiteral("copyCommandAction"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));

    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    QAction* fit = viewMenu->addAction(tr("&Fit to window"), view_, &PairView::Fit);
    fit->setObjectName(QStringLiteral("fitAction"));
    fit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    QAction* actual = viewMenu->addAction(tr("&Actual size (100 %)"), view_, &PairView::ActualSize);
    actual->setObjectName(QStringLiteral("actualSizeAction"));
    actual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));

    QMenu* help = menuBar()->addMenu(tr("He&lp"));
    QAction* helpPage = help->addAction(tr("Zorvel Studio &help"), this, [this] { ShowHelp(this); });
    helpPage->setObjectName(QStringLiteral("helpAction"));
    helpPage->setShortcut(QKeySequence::HelpContents);
}

QWidget* StudioWindow::BuildPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("adjustPanel"));
    auto* column = new QVBoxLayout(panel);
    auto* form = new QFormLayout;
    column->addLayout(form);

    viewBox_ = new QComboBox(panel);
    viewBox_->setObjectName(QStringLiteral("viewBox"));
    viewBox_->setAccessibleName(tr("View mode"));
    // Rows follow kViewChoices, so the combo's index maps back through ViewChoiceAt.
    for (int i = 0; i < StudioTexts::ViewChoiceCount(); ++i) viewBox_->addItem(StudioTexts::ViewChoiceName(i));
    form->addRow(BuddyLabel(tr("V&iew:"), viewBox_, panel), viewBox_);

    methodBox_ = new QComboBox(panel);
    methodBox_->setObjectName(QStringLiteral("methodBox"));
    methodBox_->setAccessibleName(tr("Method"));
    // Each row shows the method's name, and its description appears as a tooltip. Rows follow the
    // order of AllMethods.
    for (const methods::MethodInfo& method : methods::AllMethods()) {
        methodBox_->addItem(QString::fromUtf8(method.name));
        methodBox_->setItemData(methodBox_->count() - 1, StudioTexts::MethodDescription(method), Qt::ToolTipRole);
    }
    form->addRow(BuddyLabel(tr("&Method:"), methodBox_, panel), methodBox_);
    methodText_ = new QLabel(panel);
    methodText_->setObjectName(QStringLiteral("methodText"));
    methodText_->setWordWrap(true);
    form->addRow(methodText_);

    glassesBox_ = new QComboBox(panel);
    glassesBox_->setObjectName(QStringLiteral("glassesBox"));
    glassesBox_->setAccessibleName(tr("Glasses"));
    // Rows follow the order of kGlasses.
    for (const methods::GlassesInfo& glasses : methods::kGlasses)
        glassesBox_->addItem(StudioTexts::GlassesName(glasses.glasses));
    form->addRow(BuddyLabel(tr("&Glasses:"), glassesBox_, panel), glassesBox_);
    matrixEditor_ = new MatrixEditor(panel);
    matrixEditor_->setObjectName(QStringLiteral("matrixEditor"));
    form->addRow(matrixEditor_);

    dxBox_ = OffsetBox(QStringLiteral("dxBox"), tr("Horizontal offset"), panel);
    dxBox_->setToolTip(tr("Moves the right view sideways (the stereo window); also the arrow keys on the picture"));
    form->addRow(BuddyLabel(tr("&Horizontal offset:"), dxBox_, panel), dxBox_);
    dyBox_ = OffsetBox(QStringLiteral("dyBox"), tr("Vertical offset"), panel);
    form->addRow(BuddyLabel(tr("Ve&rtical offset:"), dyBox_, panel), dyBox_);
    swapBox_ = new QCheckBox(tr("&Swap the views"), panel);
    swapBox_->setObjectName(QStringLiteral("swapBox"));
    swapBox_->setAccessibleName(tr("Swap the views"));
    form->addRow(swapBox_);

    column->addWidget(BuildAlignPanel());
    column->addWidget(BuildSavePanel());
    column->addStretch(1);
    panel->setMinimumWidth(280);
    panel->setMaximumWidth(380);

    // Any of these controls changing gathers all their values into one history step.
    const auto adjust = [this] { AdjustFromControls(); };
    connect(methodBox_, &QComboBox::currentIndexChanged, this, adjust);
    connect(glassesBox_, &QComboBox::currentIndexChanged, this, adjust);
    connect(dxBox_, &QSpinBox::valueChanged, this, adjust);
    connect(dyBox_, &QSpinBox::valueChanged, this, adjust);
    connect(swapBox_, &QCheckBox::toggled, this, adjust);
    connect(matrixEditor_, &MatrixEditor::Edited, this, [this](const std::optional<methods::MethodMatrix>& own) {
        // Matrix edits made by Apply are skipped, so undo, redo or open does not push a new step.
        // Otherwise the current adjustment is copied with only the matrix replaced.
        if (applying_) return;
        Adjustment next = adjustment_;
        next.matrix = own;
        Push(next, tr("Matrix"));
    });
    connect(viewBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A view change is not a history step. It restarts wiggle on the left side, runs the 250
        // ms timer only for the wiggle row, and redraws.
        wiggleRight_ = false;
        if (StudioTexts::ViewChoiceAt(index).wiggle)
            wiggleTimer_->start();
        else
            wiggleTimer_->stop();
        Redraw();
    });
    return panel;
}

QWidget* StudioWindow::BuildAlignPanel()
{
    auto* panel = new QWidget(this);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    alignBox_ = new QCheckBox(tr("&Align the right view"), panel);
    alignBox_->setObjectName(QStringLiteral("alignBox"));
    alignBox_->setAccessibleName(tr("Align the right view"));
    alignBox_->setToolTip(tr("Straightens the right view onto the left: vertical offset, rotation and scale"));
    windowBox_ = new QCheckBox(tr("Auto &window"), panel);
    windowBox_->setObjectName(QStringLiteral("windowBox"));
    windowBox_->setAccessibleName(tr("Auto window"));
    windowBox_->setToolTip(tr("Also moves the right view so that the nearest point lies on the picture's plane"));
    // Auto window starts disabled.
    windowBox_->setEnabled(false);
    alignReport_ = new QLabel(panel);
    alignReport_->setObjectName(QStringLiteral("alignReport"));
    alignReport_->setWordWrap(true);
    alignReport_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(alignBox_);
    column->addWidget(windowBox_);
    column->addWidget(alignReport_);
    // Either box calls AlignmentChanged.
    connect(alignBox_, &QCheckBox::toggled, this, &StudioWindow::AlignmentChanged);
    connect(windowBox_, &QCheckBox::toggled, this, &StudioWindow::AlignmentChanged);
    return panel;
}

QWidget* StudioWindow::BuildSavePanel()
{
    auto* panel = new QWidget(this);
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(0, 0, 0, 0);
    qualityBox_ = new QSpinBox(panel);
    qualityBox_->setObjectName(QStringLiteral("qualityBox"));
    qualityBox_->setAccessibleName(tr("JPEG quality"));
    qualityBox_->setRange(1, 100);
    // Quality starts at the writer's default. Changing it only rewrites the command line and is
    // not a history step.
    qualityBox_->setValue(formats::WriteOptions{}.quality);
    form->addRow(BuddyLabel(tr("JPEG &quality:"), qualityBox_, panel), qualityBox_);
    connect(qualityBox_, &QSpinBox::valueChanged, this, &StudioWindow::UpdateCommandLine);

    commandLine_ = new QLineEdit(panel);
    commandLine_->setObjectName(QStringLiteral("commandLine"));
    commandLine_->setAccessibleName(tr("The same with zorvel-cli"));
    commandLine_->setReadOnly(true);
    form->addRow(BuddyLabel(tr("The same with zorvel-&cli:"), commandLine_, panel));
    form->addRow(commandLine_);
    auto* copy = new QPushButton(tr("C&opy"), panel);
    copy->setObjectName(QStringLiteral("copyCommand"));
    copy->setAccessibleName(tr("Copy the command line"));
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(commandLine_->text()); });
    form->addRow(copy);
    return panel;
}

QWidget* StudioWindow::BuildLayoutBar()
{
    auto* bar = new QToolBar(tr("Stereo file"), this);
    bar->setObjectName(QStringLiteral("layoutBar"));
    layoutBox_ = new QComboBox(bar);
    layoutBox_->setObjectName(QStringLiteral("layoutBox"));
    layoutBox_->setAccessibleName(tr("How one picture holds the two views"));
    for (int i = 0; i < StudioTexts::LayoutCount(); ++i) layoutBox_->addItem(StudioTexts::LayoutName(i));
    halfBox_ = new QCheckBox(tr("Half-si&ze views"), bar);
    halfBox_->setObjectName(QStringLiteral("halfBox"));
    halfBox_->setAccessibleName(tr("Half-size views"));
    bar->addWidget(BuddyLabel(tr("One &picture holds:"), layoutBox_, bar));
    bar->addWidget(layoutBox_);
    bar->addWidget(halfBox_);
    // A file holding both views is read again when its layout changes.
    const auto reread = [this] {
        if (HasPair() && names_.OneFile() && !card_ && !Busy())
            StartOpen(names_, StudioTexts::LayoutAt(layoutBox_->currentIndex()), halfBox_->isChecked());
    };
    connect(layoutBox_, &QComboBox::currentIndexChanged, this, reread);
    connect(halfBox_, &QCheckBox::toggled, this, reread);
    return bar;
}

void StudioWindow::RestoreSettings()
{
    // restoreGeometry fails when nothing is stored or the data is invalid. Then the window takes
    // 4/5 of the available size, for example 1920x1040 gives 1536x832, or 1024x700 when there is
    // no screen.
    if (!restoreGeometry(settings_.value(QStringLiteral("geometry")).toByteArray())) {
        // The first start: most of the screen, for the picture.
        const QScreen* screen = QGuiApplication::primaryScreen();
        resize(screen ? screen->availableSize() * 4 / 5 : QSize(1024, 700));
    }
    const std::string method = settings_.value(QStringLiteral("method")).toString().toStdString();
    // An unknown or missing name leaves adjustment_'s method as it was, and the same holds for
    // glasses.
    if (const methods::MethodInfo* found = methods::FindMethod(method)) adjustment_.method = found;
    const std::string glasses = settings_.value(QStringLiteral("glasses")).toString().toStdString();
    if (const methods::GlassesInfo* found = methods::FindGlasses(glasses)) adjustment_.glasses = found->glasses;
    // The matrix is taken from the stored text whatever it holds, so it replaces any earlier
    // value.
    adjustment_.matrix = MatrixFromText(settings_.value(QStringLiteral("matrix")).toString().toStdString());
    dialogs_.SetStartFolder(settings_.value(QStringLiteral("lastFolder")).toString().toStdString());
}

}  // namespace zorvel::studio
