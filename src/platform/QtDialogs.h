#pragma once

#include <functional>
#include <string>
#include <utility>

#include <QString>

#include "platform/Bitmap.h"
#include "platform/Dialogs.h"

class QWidget;

namespace zorvel {

// The caption of plain message boxes: the executable's file name without its
// folder, cut at its first dot, every letter after the first in lower case.
QString DefaultApplicationTitle(const QString& executablePath);

// Turns "Name|*.a;*.b|Other|*.c" into Qt's "Name (*.a *.b)" filters.
QStringList QtNameFilters(const std::string& filter);

// The pixels the open-picture dialog previews for a file; an empty picture or
// an exception shows nothing.
using PicturePreviewReader = std::function<TBitmap(const std::string& path)>;

// The real dialogs and message boxes, owned by a window. The open-picture
// dialog previews the selected file with preview, when one is given.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* owner = nullptr, PicturePreviewReader preview = {})
        : owner_(owner), preview_(std::move(preview))
    {
    }
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    std::optional<OpenPictureChoice> OpenPicture(const std::string& filter, int filterIndex) override;
    std::optional<std::string> SaveFile(const std::string& filter) override;
    std::vector<std::string> OpenFiles(const std::string& filter, const std::string& title) override;
    std::optional<std::string> ChooseFolder(const std::string& title) override;
    bool OpenWithRegisteredProgram(const std::string& fileName) override;
    void SetStartFolder(const std::string& folder) override { startFolder_ = QString::fromStdString(folder); }

private:
    QWidget* owner_;
    QString startFolder_;
    PicturePreviewReader preview_;
};

// Lets the platform process all pending window messages (repaint, input).
void ProcessPendingEvents();

}  // namespace zorvel
