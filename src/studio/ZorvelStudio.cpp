// zorvel-studio: the modern window. Arguments: two pictures (left, right) or
// one file holding both views, opened at start.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QSettings>

#include "platform/QtDialogs.h"
#include "studio/StudioLanguage.h"
#include "studio/StudioWindow.h"

namespace {

const char* const kUsage =
    "Usage: zorvel-studio [LEFT RIGHT | STEREO_FILE]\n"
    "Zorvel Studio: makes anaglyphs from stereo pairs, shown as you adjust them.\n"
    "LEFT RIGHT     two pictures, the left view and the right one\n"
    "STEREO_FILE    one file holding both views (MPO, JPS)\n"
    "-h, --help     this text\n"
    "-V, --version  the program's version\n";

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::puts("zorvel-studio " ZORVEL_VERSION);
            return 0;
        }
    QApplication application(argc, argv);
    // The icon of the desktop entry, for the title bar and the task bar.
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/data/icons/%1/org.example.ZorvelStudio.png").arg(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ZorvelStudio"));
    QApplication::setOrganizationName(QStringLiteral("Zorvel"));
    QApplication::setApplicationName(QStringLiteral("Zorvel Studio"));
    zorvel::studio::InstallTranslations(QLocale());
    QSettings settings;
    zorvel::QtDialogs dialogs;
    zorvel::studio::StudioWindow window(dialogs, settings);
    dialogs.SetOwner(&window);
    window.show();
    std::vector<std::string> files;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) files.push_back(arguments[i].toStdString());
    if (!files.empty()) window.OpenFiles(files);
    return application.exec();
}
