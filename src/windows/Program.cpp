#include "windows/Program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <QApplication>

#include "picture_files/PictureLoader.h"
#include "picture_files/ResultFile.h"
#include "platform/Error.h"
#include "platform/QtDialogs.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

namespace zorvel {

std::string ProgramHelpText()
{
    return "Usage: Zorvel [-h | --help] [-V | --version] [Qt options]\n"
           "\n"
           "Opens Zorvel's main window, which makes a red-cyan anaglyph picture from a\n"
           "left and a right photograph of one scene (its interface is in Russian; the\n"
           "\"?\" button opens the help page). The button \"Авто\" runs the whole recipe\n"
           "for one pair, \"Список\" opens the file list window for many pairs.\n"
           "\n"
           "  -h, --help     this text\n"
           "  -V, --version  the version\n"
           "Qt's own options work as well, such as -platform offscreen or -display :1.\n"
           "\n"
           "zorvel-cli makes the same pictures without a window, for scripts and\n"
           "folders of pairs: zorvel-cli --help, man zorvel-cli.\n";
}

std::optional<int> AnswerWithoutWindow(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            std::fputs(ProgramHelpText().c_str(), stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-V") == 0) {
            std::puts("Zorvel " ZORVEL_VERSION);
            return 0;
        }
    }
    return std::nullopt;
}

OwnRuntimeFolder::OwnRuntimeFolder()
{
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set && *set) return;
    const char* temporary = std::getenv("TMPDIR");
    try {
        // The folder the preview would otherwise make for itself: new, ours, 0700.
        folder_ = PreviewFolder("", temporary && *temporary ? temporary : "/tmp");
    } catch (const PlatformError&) {
        return;
    }
    if (::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1) != 0) {
        ::rmdir(folder_.c_str());
        folder_.clear();
    }
}

OwnRuntimeFolder::~OwnRuntimeFolder()
{
    // Fails, harmlessly, when the preview file is still there for its viewer.
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

ZorvelProgram::ZorvelProgram()
    : mainDialogs_(std::make_unique<QtDialogs>(nullptr, PreviewPixels)),
      listDialogs_(std::make_unique<QtDialogs>(nullptr, PreviewPixels))
{
    Create(*mainDialogs_, *listDialogs_);
    mainDialogs_->SetOwner(form1_.get());
    listDialogs_->SetOwner(form2_.get());
}

ZorvelProgram::ZorvelProgram(Dialogs& mainDialogs, Dialogs& listDialogs) { Create(mainDialogs, listDialogs); }

// The list window goes first: it refers to the main window.
ZorvelProgram::~ZorvelProgram()
{
    form2_.reset();
    form1_.reset();
}

void ZorvelProgram::Create(Dialogs& mainDialogs, Dialogs& listDialogs)
{
    form1_ = std::make_unique<TForm1>(workspace_, mainDialogs);
    form2_ = std::make_unique<TForm2>(workspace_, listDialogs, *form1_);  // created hidden
    form1_->SetListWindow(form2_.get());
}

int ZorvelProgram::Run()
{
    form1_->move(194, 113);
    form1_->show();
    return QApplication::exec();
}

}  // namespace zorvel
