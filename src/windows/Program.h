#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Dialogs.h"
#include "workspace/Workspace.h"

namespace zorvel {

// The answers the program gives without a window: --help (-h) and --version
// (-V) print their text on standard output, before Qt connects to a window
// system, so that they work without a display. Returns the exit status when
// it answered, nullopt when the window is to be started.
std::optional<int> AnswerWithoutWindow(int argc, const char* const* argv);

// The text of Zorvel --help.
std::string ProgramHelpText();

// Without XDG_RUNTIME_DIR, makes the program's own private folder (mode 0700,
// in the temporary folder) and sets XDG_RUNTIME_DIR to it, so that Qt, which
// looks for it as it starts, has one and does not warn; the preview file goes
// there too. Made before QApplication; removed at the end when empty.
class OwnRuntimeFolder {
public:
    OwnRuntimeFolder();
    ~OwnRuntimeFolder();
    OwnRuntimeFolder(const OwnRuntimeFolder&) = delete;
    OwnRuntimeFolder& operator=(const OwnRuntimeFolder&) = delete;

    // The folder made; empty when XDG_RUNTIME_DIR was set already (or no
    // folder could be made, when Qt warns and finds one itself, as before).
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

class QtDialogs;
class TForm1;
class TForm2;

// The program's two windows as its entry makes them, and the workspace they
// share: the main window, whose creation initialises the workspace, and the
// file list window, created hidden. Each window's dialogs and message boxes
// belong to it.
class ZorvelProgram {
public:
    // Real dialogs, owned by the windows that show them.
    ZorvelProgram();
    // The given dialogs instead (tests script them).
    ZorvelProgram(Dialogs& mainDialogs, Dialogs& listDialogs);
    ~ZorvelProgram();
    ZorvelProgram(const ZorvelProgram&) = delete;
    ZorvelProgram& operator=(const ZorvelProgram&) = delete;

    TForm1& Form1() { return *form1_; }
    TForm2& Form2() { return *form2_; }
    Workspace& SharedWorkspace() { return workspace_; }

    // Shows the main window at its place and runs the message loop until it
    // is closed; returns the loop's exit code.
    int Run();

private:
    void Create(Dialogs& mainDialogs, Dialogs& listDialogs);

    Workspace workspace_;  // outlives the windows
    std::unique_ptr<QtDialogs> mainDialogs_;
    std::unique_ptr<QtDialogs> listDialogs_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
};

}  // namespace zorvel
