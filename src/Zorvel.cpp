// The program's entry: creates the two windows and runs the message loop.
#include <QApplication>
#include <QIcon>

#include "platform/QtDialogs.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The icon of the desktop entry, for the title bars and the task bar.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/data/icons/%1/org.example.Zorvel.png").arg(size));
    application.setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Zorvel"));
    zorvel::QtDialogs dialogs;
    zorvel::TForm1 Form1(dialogs);
    dialogs.SetOwner(&Form1);
    zorvel::TForm2 Form2(dialogs, Form1);  // created hidden
    Form1.SetListWindow(&Form2);
    Form1.move(194, 113);
    Form1.show();
    return application.exec();
}
