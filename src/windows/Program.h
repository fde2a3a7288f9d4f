#pragma once

#include <memory>

#include "platform/Dialogs.h"

namespace zorvel {

class QtDialogs;
class TForm1;
class TForm2;

// The program's two windows as its entry makes them: the main window, whose
// creation initialises the workspace, and the file list window, created
// hidden. Each window's dialogs and message boxes belong to it.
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

    // Shows the main window at its place and runs the message loop until it
    // is closed; returns the loop's exit code.
    int Run();

private:
    void Create(Dialogs& mainDialogs, Dialogs& listDialogs);

    std::unique_ptr<QtDialogs> mainDialogs_;
    std::unique_ptr<QtDialogs> listDialogs_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
};

}  // namespace zorvel
