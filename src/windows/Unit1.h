#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

class ImageView;

// The font of both windows.
QFont WindowFont();

// The workspace: unit-level state of the main window's unit, shared by every
// command of both windows. Initialised by TForm1::FormCreate.
Workspace& Unit1Workspace();

inline constexpr const char* kNotReadyMessage = "Изображение не готово!";
inline constexpr const char* kWizardQuestion =
    "Мастер быстрого создания 3D изображения для пары \"красный + синий_зеленый\". Начать?";

// The progress of a pass in ProgressBar1, with pending events processed
// during the pass so the window stays alive and other commands can run.
// Positions beyond the bar's 32-bit range are scaled down with the maximum.
class ProgressBarObserver : public PassObserver {
public:
    // Pending events are processed whenever `interval` has passed in a pass.
    static constexpr std::chrono::milliseconds kEventInterval{10};

    explicit ProgressBarObserver(QProgressBar* bar, std::chrono::milliseconds interval = kEventInterval)
        : bar_(bar), interval_(interval)
    {
    }
    void PassStarted(std::int64_t maximum) override;
    void RowDone(std::int64_t position) override;

private:
    QProgressBar* bar_;
    std::chrono::milliseconds interval_;
    std::int64_t divisor_ = 1;
    std::int64_t maximum_ = 0;
    std::chrono::steady_clock::time_point lastEvents_;
};

// The main window.
class TForm1 : public QWidget {
public:
    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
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
    // How often a pass processes pending events (tests use 0: after every row).
    void SetEventInterval(std::chrono::milliseconds interval) { eventInterval_ = interval; }
    // The window BitBtn2 shows.
    void SetListWindow(QWidget* window) { listWindow_ = window; }
    // The preview file's name (in the user's private runtime folder).
    std::string PreviewFileName() const;

    Dialogs& dialogs() { return dialogs_; }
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
    Dialogs& dialogs_;
    std::map<QAbstractButton*, std::function<void()>> commands_;
    std::string programFolder_;
    QWidget* listWindow_ = nullptr;
    bool rightAccepted_ = false;
    std::chrono::milliseconds eventInterval_ = ProgressBarObserver::kEventInterval;
};

}  // namespace zorvel
