#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorvel {

// Result of the open-picture dialog: the chosen file and the filter entry
// (1-based) selected when the dialog closed.
struct OpenPictureChoice {
    std::string fileName;
    int filterIndex = 1;
};

// The modal boxes and dialogs the program shows, and the shell's "open with
// the registered program". Texts and file names are UTF-8. The Qt
// implementation shows real dialogs; tests use a scripted double.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A plain message box with an OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The message box of the application-level error handler.
    virtual void ShowError(const std::string& text) = 0;
    // The information box with Yes and No; true only for Yes.
    virtual bool Confirm(const std::string& text) = 0;
    // The open-picture dialog (single file, with a preview of the selection).
    // filter is "Name|patterns|Name|patterns"; nullopt when cancelled.
    virtual std::optional<OpenPictureChoice> OpenPicture(const std::string& filter, int filterIndex) = 0;
    // The save-file dialog; nullopt when cancelled.
    virtual std::optional<std::string> SaveFile(const std::string& filter) = 0;
    // The multi-file open dialog; an empty list when cancelled.
    virtual std::vector<std::string> OpenFiles(const std::string& filter, const std::string& title) = 0;
    // The choose-a-folder dialog; nullopt when cancelled.
    virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
    // Opens a file with the program registered for its type; false when the
    // desktop has nothing to open it with.
    virtual bool OpenWithRegisteredProgram(const std::string& fileName) = 0;
    // The folder the file dialogs start in from now on (a window that
    // remembers its last folder sets it); empty: the current folder.
    virtual void SetStartFolder(const std::string& /*folder*/) {}
};

}  // namespace zorvel
