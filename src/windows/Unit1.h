#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QFont>
#include <QWidget>

#include "platform/Dialogs.h"
#include "workspace/PixelPass.h"
#include "workspace/QuickRecipe.h"
#include "workspace/Workspace.h"

class QAbstractButton;
class QProgressBar;

namespace Ui {
class TForm1;
}

namespace zorvel {

class HelpWindow;
class ImageView;

// The font of both windows.
QFont WindowFont();

inline constexpr const char* kNotReadyMessage = "Изображение не готово!";
// Preview when the desktop has no program to show the file; the file's name follows.
inline constexpr const char* kNoViewerMessage =
    "Не найдена программа для просмотра изображений! Изображение записано в файл ";
inline constexpr const char* kWizardQuestion =
    "Мастер быстрого создания 3D изображения для пары \"красный + синий_зеленый\". Начать?";

// When passes let the window process pending events: once `interval` has
// passed since events were last processed, counted across rows, passes and
// commands alike, so that a batch of passes shorter than the interval still
// keeps the window alive. The clock is injected for tests.
class EventCadence {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{10};

    explicit EventCadence(std::chrono::milliseconds interval = kInterval,
                          Clock clock = [] { return std::chrono::steady_clock::now(); })
        : interval_(interval), clock_(std::move(clock)), last_(clock_())
    {
    }
    void SetInterval(std::chrono::milliseconds interval) { interval_ = interval; }
    void SetClock(Clock clock)
    {
        clock_ = std::move(clock);
        last_ = clock_();
    }
    // Whether events are due now.
    bool Due() const { return clock_() - last_ >= interval_; }
    // Notes that pending events have just been processed.
    void Processed() { last_ = clock_(); }

private:
    std::chrono::milliseconds interval_;
    Clock clock_;
    std::chrono::steady_clock::time_point last_;
};

// The progress of a pass in ProgressBar1, with pending events processed
// during the pass as the cadence says, so the window stays alive and other
// commands can run. Positions beyond the bar's 32-bit range are scaled down
// with the maximum.
class ProgressBarObserver : public PassObserver {
public:
    ProgressBarObserver(QProgressBar* bar, EventCadence& cadence) : bar_(bar), cadence_(cadence) {}
    void PassStarted(std::int64_t maximum) override;
    void RowDone(std::int64_t position) override;

private:
    QProgressBar* bar_;
    EventCadence& cadence_;
    std::int64_t divisor_ = 1;
    std::int64_t maximum_ = 0;
};

// The main window. The workspace (the slots and the batch's names, shared by
// every command of both windows) belongs to whoever makes the windows and
// outlives them; the window initialises it as it is created.
class TForm1 : public QWidget {
public:
    TForm1(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    // The commands, one per button.
    void Button1Click();   // Load left
    void Button2Click();   // Load right
    void Button3Click();   // Apply filter, left
    void Button4Click();   // Apply filter, right
    void Button5Click();   // Reset left
    void Button6Click();   // Reset right
    void Button7Click();   // Join
    void Button8Click();   // Choose file
    void Button9Click();   // Save
    void Button10Click();  // Level shift
    void Button11Click();  // Preview
    void Button12Click();  // Quick creation
    void BitBtn1Click();   // Help
    void BitBtn2Click();   // Show the file list window

    // Shared operations.
    void ShowSlot(int n);
    void ShowNotReady();
    void LockMainControls(bool enabled);

    // A programmatic click: runs the button's command as a user's click
    // would, also while the button is disabled. Errors travel to the caller.
    void Click(QAbstractButton* button);
    void Click(const QString& buttonName);

    // The recipe's steps on the loaded pictures: sets the filter's check boxes
    // and level and clicks Apply filter (left), sets the check boxes again and
    // clicks Apply filter (right), sets the track bar and the offsets and
    // clicks Join. The controls keep these values. Errors travel to the caller.
    void ClickRecipe(const QuickRecipe& recipe);

    // Runs a command as the application-level handler does for a user's
    // click: an error ends the command and its text is shown in a box.
    void RunCommand(const std::function<void()>& command);
    // Shows the error being handled, from inside a catch block.
    void ShowCurrentError();

    // Where the program's own file lies (help/ is looked up there).
    void SetProgramFolder(const std::string& folder) { programFolder_ = folder; }
    // How often passes process pending events (tests use 0: after every row),
    // and the clock that measures it.
    void SetEventInterval(std::chrono::milliseconds interval) { cadence_.SetInterval(interval); }
    void SetEventClock(EventCadence::Clock clock) { cadence_.SetClock(std::move(clock)); }
    // The window BitBtn2 shows.
    void SetListWindow(QWidget* window) { listWindow_ = window; }
    // The preview file's name: in the user's private runtime folder, or when
    // there is none in a private folder of our own, made at the first preview.
    std::string PreviewFileName();
    // Where the preview goes, instead of asking Qt: the runtime folder (empty:
    // there is none) and the folder to make our own folder in.
    void SetPreviewLocations(std::string runtimeFolder, std::string temporaryBase);
    // The help page's own window, once it has been needed.
    HelpWindow* HelpPageWindow() const { return helpWindow_; }

    Dialogs& dialogs() { return dialogs_; }
    Workspace& workspace() { return workspace_; }
    // Whether the last Load right put its picture into RightSlot (false
    // after a cancelled dialog, a refused size or an error).
    bool RightPictureAccepted() const { return rightAccepted_; }
    template <class T>
    T* Control(const QString& name) const { return findChild<T*>(name); }

private:
    void FormCreate();
    void Connect(const QString& name, void (TForm1::*command)());
    int SpinValue(const QString& name) const;
    void ApplyFilter(PictureSlot& slot, int show);
    void ResetSlot(PictureSlot& slot, int show);
    ImageView* Image(int n) const;

    std::unique_ptr<Ui::TForm1> ui_;
    Workspace& workspace_;
    Dialogs& dialogs_;
    std::map<QAbstractButton*, std::function<void()>> commands_;
    std::string programFolder_;
    QWidget* listWindow_ = nullptr;
    bool rightAccepted_ = false;
    EventCadence cadence_;
    std::optional<std::pair<std::string, std::string>> previewLocations_;
    std::string previewFolder_;
    HelpWindow* helpWindow_ = nullptr;  // a child of this window
};

}  // namespace zorvel
