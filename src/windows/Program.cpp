#include "windows/Program.h"

#include <QApplication>

#include "platform/QtDialogs.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

namespace zorvel {

ZorvelProgram::ZorvelProgram()
    : mainDialogs_(std::make_unique<QtDialogs>()), listDialogs_(std::make_unique<QtDialogs>())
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
    form1_ = std::make_unique<TForm1>(mainDialogs);
    form2_ = std::make_unique<TForm2>(listDialogs, *form1_);  // created hidden
    form1_->SetListWindow(form2_.get());
}

int ZorvelProgram::Run()
{
    form1_->move(194, 113);
    form1_->show();
    return QApplication::exec();
}

}  // namespace zorvel
