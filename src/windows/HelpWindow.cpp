#include "windows/HelpWindow.h"

#include <QUrl>

namespace zorvel {

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent)
{
    setWindowFlags(Qt::Window);
    setObjectName(QStringLiteral("HelpWindow"));
    setOpenExternalLinks(true);
    resize(760, 600);
    // The program ends with the main window, whether this one is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void HelpWindow::ShowPage(const QString& fileName)
{
    // Relative pictures and links are resolved against the page's own folder.
    setSource(QUrl::fromLocalFile(fileName));
    setWindowTitle(documentTitle());
    show();
    raise();
    activateWindow();
}

}  // namespace zorvel
