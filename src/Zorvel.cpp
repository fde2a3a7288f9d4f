// The program's entry: answers --help and --version without a window,
// otherwise creates the two windows and runs the message loop.
#include <QApplication>
#include <QIcon>

#include "windows/Program.h"

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = zorvel::AnswerWithoutWindow(argc, argv)) return *status;
    const zorvel::OwnRuntimeFolder runtimeFolder;
    QApplication application(argc, argv);
    // The icon of the desktop entry, for the title bars and the task bar.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/data/icons/%1/org.example.Zorvel.png").arg(size));
    application.setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Zorvel"));
    zorvel::ZorvelProgram program;
    return program.Run();
}
