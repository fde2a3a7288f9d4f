/*
 * Runs the main window's commands, which load a left and a right picture into the workspace slots,
 * filter them, join them into a result, shift its levels, and write it to a file or a preview.
 * Each named button is bound by Connect to a member in commands_. A user's click goes through
 * RunCommand, which catches errors and shows them. Click calls the same member directly, so the
 * wizard and the batch run get its errors. The slots' Ready flags set the order of commands: left
 * before right, both before Join, and a result before level shift, writing and preview. Long
 * passes report through ProgressBarObserver, which processes pending events on the cadence that
 * RunCommand restarts.
 */
#include "windows/Unit1.h"

#include <climits>
#include <new>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QPainter>

#include "formats/JpegDecoder.h"
#include "picture_files/PictureLoader.h"
#include "picture_files/ResultFile.h"
#include "picture_files/SourcePictures.h"
#include "platform/HelpPage.h"
#include "platform/QtDialogs.h"
#include "ui_Unit1.h"
#include "windows/HelpWindow.h"
#include "windows/ImageView.h"
#include "windows/IntegerSpinBox.h"
#include "workspace/Operations.h"

namespace zorvel {

namespace {

// Shown by BitBtn1 when the help page file does not exist.
constexpr const char* kHelpMissingMessage =
    "Файл справки не найден. Информация о программе на сайте https://zorvel.example.org\n\r"
    "Автор Команда Zorvel (team@zorvel.example.org)";
// The wizard shows these four messages in turn, before each of its stages.
constexpr const char* kWizardLeftMessage = "Выберите изображение для левого глаза";
constexpr const char* kWizardRightMessage = "Выберите изображение для правого глаза";
constexpr const char* kWizardStartMessage = "Нажмите ОК для начала обработки";
constexpr const char* kWizardDoneMessage = "Создание завершено. Сохраните полученный файл";

// Keeps only the low byte, so 300 gives 44 and -1 gives 255, rather than clamping.
std::uint8_t Low8(int value) { return static_cast<std::uint8_t>(value & 0xff); }

// The glyphs of the two bitmap buttons, drawn here so that they look the
// same whatever icon theme the desktop has: a blue question mark for help,
// a double green tick for "all".
QIcon HelpGlyph()
{
    // A transparent background, so that only the glyph covers the button face.
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 160));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(pixmap);
}

QIcon AllGlyph()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 128, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The second tick is the first moved 5 pixels right: its points are (6.5,9), (9.5,13) and
    // (16.5,4), still inside the 18-pixel square.
    for (int shift : {0, 5}) {
        const QPointF tick[] = {{1.5 + shift, 9}, {4.5 + shift, 13}, {11.5 + shift, 4}};
        painter.drawPolyline(tick, 3);
    }
    return QIcon(pixmap);
}

}  // namespace

QFont WindowFont()
{
    // Liberation Sans at 8 points, 3 % narrower: the widest captions then fit
    // the control sizes of the layout, which were made for a narrower font.
    QFont font(QStringLiteral("Liberation Sans"), 8);
    // A stretch of 97 is a percentage of the normal width.
    font.setStretch(97);
    return font;
}

void ProgressBarObserver::PassStarted(std::int64_t maximum)
{
    // Doubles the divisor until the scaled maximum fits an int. For a maximum of 5,000,000,000,
    // dividing by 1 or 2 is still above INT_MAX, and dividing by 4 gives 1,250,000,000, so the
    // divisor is 4. RowDone divides positions by the same divisor, so the bar is full at the last
    // row. A maximum of 0 leaves the divisor at 1.
    divisor_ = 1;
    while (maximum / divisor_ > INT_MAX) divisor_ *= 2;
    maximum_ = maximum;
    // Clears the position the bar kept from the previous pass before it takes the new range.
    bar_->setValue(0);
    bar_->setMaximum(static_cast<int>(maximum / divisor_));
}

void ProgressBarObserver::RowDone(std::int64_t position)
{
    // Pending events are processed whenever a hundredth of a second has
    // passed: the window repaints and answers clicks as promptly as when they
    // are processed after every row, without thousands of idle calls and
    // repaints that would cost more than the pass itself. Nothing but the
    // pass runs between two rows, so the bar takes its position right before
    // anything can look at it: when events are processed and after the last row.
    const bool last = position >= maximum_;
    const bool events = cadence_.Due();
    if (!events && !last) return;
    // The last row sets the position even when events are not due, so the bar ends full.
    bar_->setValue(static_cast<int>(position / divisor_));
    if (!events) return;
    // Other commands may run here, so a command can start while this pass is still running.
    ProcessPendingEvents();
    // Starts the next interval from now, so events are processed at most once per interval.
    cadence_.Processed();
}

TForm1::TForm1(Workspace& workspace, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm1>()), workspace_(workspace), dialogs_(dialogs),
      programFolder_(QCoreApplication::applicationDirPath().toStdString())
{
    // Must come before Connect, which finds the buttons by their object names.
    ui_->setupUi(this);
    setFixedSize(740, 652);
    setFont(WindowFont());
    ui_->BitBtn1->setText(" ");
    ui_->BitBtn2->setText(" ");
    ui_->BitBtn1->setIcon(HelpGlyph());
    ui_->BitBtn2->setIcon(AllGlyph());
    ui_->ProgressBar1->setMinimum(0);
    ui_->ProgressBar1->setMaximum(100);

    // A name that the form lacks leaves a null button, which the assertion catches in debug
    // builds.
    Connect("Button1", &TForm1::Button1Click);
    Connect("Button2", &TForm1::Button2Click);
    Connect("Button3", &TForm1::Button3Click);
    Connect("Button4", &TForm1::Button4Click);
    Connect("Button5", &TForm1::Button5Click);
    Connect("Button6", &TForm1::Button6Click);
    Connect("Button7", &TForm1::Button7Click);
    Connect("Button8", &TForm1::Button8Click);
    Connect("Button9", &TForm1::Button9Click);
    Connect("Button10", &TForm1::Button10Click);
    Connect("Button11", &TForm1::Button11Click);
    Connect("Button12", &TForm1::Button12Click);
    Connect("BitBtn1", &TForm1::BitBtn1Click);
    Connect("BitBtn2", &TForm1::BitBtn2Click);
    // Runs last, after every command is bound, so the window initialises the shared workspace as
    // it is created.
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::FormCreate() { InitialiseWorkspace(workspace_); }

void TForm1::Connect(const QString& name, void (TForm1::*command)())
{
    auto* button = Control<QAbstractButton>(name);
    Q_ASSERT(button);
    // The command is stored per button, so Click finds the same member as a user's click.
    commands_[button] = [this, command] { (this->*command)(); };
    // Only user clicks are wrapped in RunCommand; Click calls the stored command without catching.
    connect(button, &QAbstractButton::clicked, this, [this, button] { RunCommand(commands_[button]); });
}

void TForm1::RunCommand(const std::function<void()>& command)
{
    // No exception may travel through Qt's event loop: this is the one place
    // that shows an error of a user's command. The click came from the event
    // loop, so events have just been processed.
    cadence_.Processed();
    try {
        command();
    } catch (...) {
        ShowCurrentError();
    }
    // Runs whether the command succeeded or failed.
    ReleaseIdlePictureMemory();
}

void TForm1::ShowCurrentError()
{
    try {
        // Rethrows the exception being handled, so the catch clauses below can sort it by type.
        // With no exception active, the language calls std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        dialogs_.ShowError("Out of memory");
    } catch (const std::exception& e) {
        dialogs_.ShowError(e.what());
    } catch (...) {
        dialogs_.ShowError("Unknown error");
    }
}

void TForm1::Click(QAbstractButton* button)
{
    const auto found = commands_.find(button);
    // A null button, or one without a command, does nothing.
    if (found != commands_.end()) found->second();
}

void TForm1::Click(const QString& buttonName) { Click(Control<QAbstractButton>(buttonName)); }

int TForm1::SpinValue(const QString& name) const
{
    // The value comes from IntegerSpinBox's Reading, not from QSpinBox's value.
    return Control<IntegerSpinBox>(name)->Reading();
}

ImageView* TForm1::Image(int n) const
{
    // Only 1, 2 and 3 name an image; any other number gives null.
    switch (n) {
    case 1: return ui_->Image1;
    case 2: return ui_->Image2;
    case 3: return ui_->Image3;
    default: return nullptr;
    }
}

void TForm1::ShowSlot(int n)
{
    Workspace& ws = workspace_;
    switch (n) {
    case 1: ui_->Image1->SetBitmap(ws.LeftSlot.Working); break;
    case 2: ui_->Image2->SetBitmap(ws.RightSlot.Working); break;
    case 3: ui_->Image3->SetBitmap(ws.ResultSlot.Working); break;
    default: break;
    }
}

void TForm1::ShowNotReady() { dialogs_.ShowMessage(kNotReadyMessage); }

void TForm1::LockMainControls(bool enabled)
{
    // With false, the twelve command buttons, three check boxes, four spin edits and the track bar
    // are disabled, while both bit buttons stay usable. Click still runs the commands of disabled
    // buttons.
    for (int i = 1; i <= 12; ++i) Control<QWidget>("Button" + QString::number(i))->setEnabled(enabled);
    for (int i = 1; i <= 3; ++i) Control<QWidget>("CheckBox" + QString::number(i))->setEnabled(enabled);
    for (int i = 1; i <= 4; ++i) Control<QWidget>("SpinEdit" + QString::number(i))->setEnabled(enabled);
    ui_->TrackBar1->setEnabled(enabled);
}

// ---- loading ------------------------------------------------------------

void TForm1::Button1Click()
{
    Workspace& ws = workspace_;
    // In a batch run the left picture comes from BatchLeftName without a dialog.
    if (!ws.BatchLeftName.empty()) {
        ui_->Image1->SetPicture(LoadPictureFile(ws.BatchLeftName));
        FillSlot(ws.LeftSlot, AsBitmap(ui_->Image1->Picture()));
        return;
    }
    const auto choice = dialogs_.OpenPicture(kOpenPictureFilter, ws.LastPictureKind);
    if (!choice) return;
    // ChooseRoute decides from the dialog's filter index and the file name. The kind used is
    // remembered as the next dialog's default.
    if (ChooseRoute(choice->filterIndex, choice->fileName) == ReadingRoute::Jpeg) {
        const TBitmap decoded = ReadJpegFile(choice->fileName);
        FillSlot(ws.LeftSlot, decoded);
        ui_->Image1->SetBitmap(decoded);
        ws.LastPictureKind = kJpegKind;
    } else {
        ui_->Image1->SetPicture(LoadPictureFile(choice->fileName));
        FillSlot(ws.LeftSlot, AsBitmap(ui_->Image1->Picture()));
        ws.LastPictureKind = kBitmapKind;
    }
}

void TForm1::Button2Click()
{
    Workspace& ws = workspace_;
    // Cleared first, so a cancelled dialog, a not-ready left slot or a thrown error leaves it
    // false.
    rightAccepted_ = false;
    if (!ws.LeftSlot.Ready) {
        ShowNotReady();
        return;
    }
    // The size check: a refused picture leaves RightSlot as it was and Image2 empty.
    const auto check = [&](const TBitmap& candidate) {
        // The assignment yields true, so the lambda returns whether the picture was accepted.
        if (AcceptRightPicture(ws, candidate)) return rightAccepted_ = true;
        dialogs_.ShowMessage(kSizeMismatchMessage);
        ui_->Image2->Clear();
        return false;
    };
    // In a batch run the right picture comes from BatchRightName, with no dialog.
    if (!ws.BatchLeftName.empty()) {
        ui_->Image2->SetPicture(LoadPictureFile(ws.BatchRightName));
        check(AsBitmap(ui_->Image2->Picture()));
        return;
    }
    const auto choice = dialogs_.OpenPicture(kOpenPictureFilter, ws.LastPictureKind);
    if (!choice) return;
    if (ChooseRoute(choice->filterIndex, choice->fileName) == ReadingRoute::Jpeg) {
        const TBitmap decoded = ReadJpegFile(choice->fileName);
        // A decoded JPEG is shown only once accepted. On the other route the picture is shown
        // first, and check clears it when it is refused.
        if (check(decoded)) {
            ui_->Image2->SetBitmap(decoded);
            ws.LastPictureKind = kJpegKind;
        }
    } else {
        ui_->Image2->SetPicture(LoadPictureFile(choice->fileName));
        if (check(AsBitmap(ui_->Image2->Picture()))) ws.LastPictureKind = kBitmapKind;
    }
}

// ---- the picture operations ---------------------------------------------

void TForm1::ApplyFilter(PictureSlot& slot, int show)
{
    if (!slot.Ready) {
        ShowNotReady();
        return;
    }
    // A checked channel gets the level from SpinEdit4, and an unchecked one gets 0.
    const std::uint8_t level = Low8(SpinValue("SpinEdit4"));
    const std::uint8_t red = ui_->CheckBox1->isChecked() ? level : 0;
    const std::uint8_t green = ui_->CheckBox2->isChecked() ? level : 0;
    const std::uint8_t blue = ui_->CheckBox3->isChecked() ? level : 0;
    // A new observer per pass, sharing the window's cadence, so that intervals count across
    // passes.
    ProgressBarObserver observer(ui_->ProgressBar1, cadence_);
    FilterChannels(slot.Working, red, green, blue, observer);
    ShowSlot(show);
}

void TForm1::Button3Click() { ApplyFilter(workspace_.LeftSlot, 1); }

void TForm1::Button4Click() { ApplyFilter(workspace_.RightSlot, 2); }

void TForm1::ResetSlot(PictureSlot& slot, int show)
{
    if (!slot.Ready) {
        ShowNotReady();
        return;
    }
    // Copies the loaded picture back over the working one, which undoes every filter applied since
    // loading.
    slot.Working.Assign(slot.Loaded);
    ShowSlot(show);
}

void TForm1::Button5Click() { ResetSlot(workspace_.LeftSlot, 1); }

void TForm1::Button6Click() { ResetSlot(workspace_.RightSlot, 2); }

void TForm1::Button7Click()
{
    Workspace& ws = workspace_;
    if (!ws.LeftSlot.Ready || !ws.RightSlot.Ready) {
        ShowNotReady();
        return;
    }
    // The result gets the left working picture's size.
    PrepareResult(ws, ws.LeftSlot.Working.Width(), ws.LeftSlot.Working.Height());
    const std::uint8_t level = Low8(ui_->TrackBar1->value());
    // The horizontal offset comes from SpinEdit3 and the vertical from SpinEdit2, which is the
    // pairing ClickRecipe also uses.
    const int dx = SpinValue("SpinEdit3");
    const int dy = SpinValue("SpinEdit2");
    ProgressBarObserver observer(ui_->ProgressBar1, cadence_);
    CombinePair(ws.LeftSlot.Working, ws.RightSlot.Working, ws.ResultSlot.Working, level, dx, dy, observer);
    ShowSlot(3);
    // Set only after the pass returns, so a failed join does not mark the result ready.
    ws.ResultSlot.Ready = true;
}

void TForm1::Button10Click()
{
    Workspace& ws = workspace_;
    if (!ws.ResultSlot.Ready) {
        ShowNotReady();
        return;
    }
    ProgressBarObserver observer(ui_->ProgressBar1, cadence_);
    // The shift level is SpinEdit1's low byte.
    WrapLevels(ws.ResultSlot.Working, Low8(SpinValue("SpinEdit1")), observer);
    ShowSlot(3);
}

// ---- writing ----------------------------------------------------------------

void TForm1::Button8Click()
{
    Workspace& ws = workspace_;
    // Cleared before any check, so a cancelled dialog or a not-ready result leaves Save with no
    // target.
    ws.TargetDialog = std::string();  // a new dialog, nothing confirmed in it yet
    if (!ws.ResultSlot.Ready) {
        ShowNotReady();
        return;
    }
    if (!ws.BatchOutputName.empty()) {
        // A batch writes to its own output name, which gets no suffix and is not recorded for
        // Save.
        WriteResultFile(ws.ResultSlot.Working, ws.BatchOutputName);
        return;
    }
    const auto chosen = dialogs_.SaveFile(kResultFilter);
    if (!chosen) return;
    ws.TargetDialog = *chosen;
    // The name is recorded as chosen, and the .bmp suffix is added on every write.
    WriteResultFile(ws.ResultSlot.Working, WithBmpSuffix(*chosen));
}

void TForm1::Button9Click()
{
    Workspace& ws = workspace_;
    if (!ws.ResultSlot.Ready) {
        ShowNotReady();
        return;
    }
    // Without a confirmed file name there is nothing to save to.
    if (!ws.TargetDialog || ws.TargetDialog->empty()) {
        dialogs_.ShowMessage(kChooseFileMessage);
        return;
    }
    WriteResultFile(ws.ResultSlot.Working, WithBmpSuffix(*ws.TargetDialog));
}

void TForm1::SetPreviewLocations(std::string runtimeFolder, std::string temporaryBase)
{
    previewLocations_.emplace(std::move(runtimeFolder), std::move(temporaryBase));
    // Drops the cached folder, so the next preview makes it from the new locations.
    previewFolder_.clear();
}

std::string TForm1::PreviewFileName()
{
    // Never a folder others can write to: Qt's runtime folder is the user's
    // alone (mode 0700), and without it we make one of our own.
    if (previewFolder_.empty()) {
        // Qt is asked only when no locations have been set, and then only once.
        if (!previewLocations_)
            previewLocations_.emplace(
                QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString(),
                QDir::tempPath().toStdString());
        // The folder is computed once and then cached.
        previewFolder_ = PreviewFolder(previewLocations_->first, previewLocations_->second);
    }
    return previewFolder_ + "/temp.bmp";
}

void TForm1::Button11Click()
{
    Workspace& ws = workspace_;
    if (!ws.ResultSlot.Ready) {
        ShowNotReady();
        return;
    }
    // Only the side effect is wanted: it makes previewFolder_.
    PreviewFileName();  // makes the folder
    const std::string preview = WritePreviewFile(ws.ResultSlot.Working, previewFolder_);
    // The message ends with the file's path, so the user can open it by hand.
    if (!dialogs_.OpenWithRegisteredProgram(preview)) dialogs_.ShowMessage(kNoViewerMessage + preview);
}

// ---- wizard, help, list --------------------------------------------------

static_assert(kQuickRecipe.right.level == kQuickRecipe.left.level, "the filters share SpinEdit4");

// Errors of any step travel to the caller, because each button runs through Click rather than
// RunCommand.
void TForm1::ClickRecipe(const QuickRecipe& recipe)
{
    // The level spin box is set once and serves both filters.
    const auto setChecks = [this](const RecipeFilter& filter) {
        ui_->CheckBox1->setChecked(filter.red);
        ui_->CheckBox2->setChecked(filter.green);
        ui_->CheckBox3->setChecked(filter.blue);
    };
    setChecks(recipe.left);
    ui_->SpinEdit4->setValue(recipe.left.level);
    Click(ui_->Button3);
    setChecks(recipe.right);
    Click(ui_->Button4);
    // Button7 reads these values back from the controls.
    ui_->TrackBar1->setValue(recipe.joinLevel);
    ui_->SpinEdit2->setValue(recipe.dy);
    ui_->SpinEdit3->setValue(recipe.dx);
    Click(ui_->Button7);
}

void TForm1::Button12Click()
{
    if (!dialogs_.Confirm(kWizardQuestion)) return;
    dialogs_.ShowMessage(kWizardLeftMessage);
    // A cancelled dialog leaves its slot as it was, and the later steps then show the not-ready
    // message.
    Click(ui_->Button1);
    dialogs_.ShowMessage(kWizardRightMessage);
    Click(ui_->Button2);
    dialogs_.ShowMessage(kWizardStartMessage);
    // Locked because the passes process events, and a click in the middle of a pass could change
    // the slots.
    LockMainControls(false);
    try {
        ClickRecipe(kQuickRecipe);
        dialogs_.ShowMessage(kWizardDoneMessage);
        Click(ui_->Button8);
    } catch (...) {
        // The error's message first, then the window is usable again.
        ShowCurrentError();
        LockMainControls(true);
        return;
    }
    // Unlocked on the normal path as well.
    LockMainControls(true);
}

void TForm1::BitBtn1Click()
{
    // The help page is looked up relative to the program's folder.
    const std::string help = HelpPageName(programFolder_);
    if (!QFileInfo::exists(QString::fromStdString(help))) {
        dialogs_.ShowMessage(kHelpMissingMessage);
        return;
    }
    // A program registered on the desktop is tried first.
    if (dialogs_.OpenWithRegisteredProgram(help)) return;
    // Nothing on the desktop opens the page: it is shown here.
    if (!helpWindow_) helpWindow_ = new HelpWindow(this);
    helpWindow_->ShowPage(QString::fromStdString(help));
}

void TForm1::BitBtn2Click()
{
    // Without a list window set by SetListWindow, the button does nothing.
    if (!listWindow_) return;
    // Shows the hidden list window, then brings it to the front and gives it focus.
    listWindow_->show();
    listWindow_->raise();
    listWindow_->activateWindow();
}

}  // namespace zorvel
