#pragma once

#include <QTextBrowser>

namespace zorvel {

// The help page in a window of our own, for a desktop that cannot open it:
// the page is shown with its pictures, and its links are followed (those
// within the page here, web and mail links by the desktop).
class HelpWindow : public QTextBrowser {
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the page of that file, brings the window to the front.
    void ShowPage(const QString& fileName);
};

}  // namespace zorvel
