#include "platform/QtDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>

namespace zorvel {

namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }
std::string FromQt(const QString& text) { return text.toStdString(); }

QString MessageCaption() { return DefaultApplicationTitle(QCoreApplication::applicationFilePath()); }

// The preview pane of the open-picture dialog: the selected picture, scaled.
class PicturePreview : public QLabel {
public:
    PicturePreview(QWidget* parent, const PicturePreviewReader& read) : QLabel(parent), read_(read)
    {
        setFixedSize(180, 180);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }

    void ShowFile(const QString& path)
    {
        clear();
        if (path.isEmpty() || QFileInfo(path).isDir()) return;
        try {
            const TBitmap pixels = read_(FromQt(path));
            if (pixels.Empty()) return;
            // The rows are 0x00RRGGBB words: Qt's RGB32 without the opaque byte.
            QImage image(reinterpret_cast<const uchar*>(pixels.Row(0)), pixels.Width(), pixels.Height(),
                         pixels.Width() * 4, QImage::Format_RGB32);
            setPixmap(QPixmap::fromImage(image.scaled(size(), Qt::KeepAspectRatio, Qt::FastTransformation)
                                             .convertToFormat(QImage::Format_RGB32)));
            setToolTip(QStringLiteral("%1 x %2").arg(pixels.Width()).arg(pixels.Height()));
        } catch (const std::exception&) {
            // A file the preview cannot read shows nothing; opening it reports the error.
        }
    }

private:
    const PicturePreviewReader& read_;
};

}  // namespace

QString DefaultApplicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const int dot = name.indexOf('.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QStringList QtNameFilters(const std::string& filter)
{
    const QStringList parts = ToQt(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.join(' '));
    }
    return filters;
}

void QtDialogs::ShowMessage(const std::string& text)
{
    // The text may hold "\n\r" line breaks; a carriage return is not shown.
    QMessageBox box(QMessageBox::NoIcon, MessageCaption(), ToQt(text).remove('\r'), QMessageBox::Ok, owner_);
    box.exec();
}

void QtDialogs::ShowError(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, MessageCaption(), ToQt(text), QMessageBox::Ok, owner_);
    box.exec();
}

bool QtDialogs::Confirm(const std::string& text)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), ToQt(text),
                    QMessageBox::Yes | QMessageBox::No, owner_);
    return box.exec() == QMessageBox::Yes;
}

std::optional<OpenPictureChoice> QtDialogs::OpenPicture(const std::string& filter, int filterIndex)
{
    QFileDialog dialog(owner_);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!startFolder_.isEmpty()) dialog.setDirectory(startFolder_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that a preview pane can be added beside the file list.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = QtNameFilters(filter);
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);

    if (preview_) {
        auto* preview = new PicturePreview(&dialog, preview_);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
        QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::ShowFile);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    OpenPictureChoice choice;
    choice.fileName = FromQt(dialog.selectedFiles().front());
    choice.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (choice.filterIndex < 1) choice.filterIndex = 1;
    return choice;
}

std::optional<std::string> QtDialogs::SaveFile(const std::string& filter)
{
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!startFolder_.isEmpty()) dialog.setDirectory(startFolder_);
    dialog.setNameFilters(QtNameFilters(filter));
    // Writing replaces an existing file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return FromQt(dialog.selectedFiles().front());
}

std::vector<std::string> QtDialogs::OpenFiles(const std::string& filter, const std::string& title)
{
    QFileDialog dialog(owner_, ToQt(title));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!startFolder_.isEmpty()) dialog.setDirectory(startFolder_);
    dialog.setNameFilters(QtNameFilters(filter));
    // Qt's own dialog, whose places bar can be left out.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (auto* places = dialog.findChild<QWidget*>(QStringLiteral("sidebar"))) places->hide();
    std::vector<std::string> files;
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const QString& file : dialog.selectedFiles()) files.push_back(FromQt(file));
    return files;
}

std::optional<std::string> QtDialogs::ChooseFolder(const std::string& title)
{
    const QString folder = QFileDialog::getExistingDirectory(owner_, ToQt(title), startFolder_);
    if (folder.isEmpty()) return std::nullopt;
    return FromQt(folder);
}

bool QtDialogs::OpenWithRegisteredProgram(const std::string& fileName)
{
    // False when no launcher is found (no desktop, no xdg-open); a launcher
    // that then fails on its own is not seen here.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(fileName)));
}

void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace zorvel
